// Validation of a rankings document against doc/clanrank.schema.json with
// python3-jsonschema's Draft 2020-12 validator, for the tests of the JSON
// writer and of whatever run writes such a document.
#pragma once

#include <string>

namespace testutil {

// "" when the JSON file at `jsonpath` is valid; otherwise what the validator
// said (every error, one per line, each with where it is), or why it could
// not run.
std::string schemaerrors(const std::string& jsonpath);

}  // namespace testutil
