// Configuration text -> the four templates.
#include <string>
#include <string_view>

#include "check.h"
#include "fuzztargets.h"
#include "report/config.h"

namespace clanrank::fuzz {

// Feeds the input to applyconfig as text, then checks the four templates against it: a template
// whose key does not occur must keep its default, and a changed one must appear in the text right
// after its key, with no quote in it.
int config(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  Templates t;
  applyconfig(text, &t);
  // Keys count only before the first NUL; without one, npos keeps the whole text.
  const std::string_view visible = text.substr(0, text.find('\0'));
  const std::pair<const char*, std::string*> keys[] = {{"HEADER '", &t.Header},
                                                       {"LINE '", &t.Line},
                                                       {"FOOTER '", &t.Footer},
                                                       {"MSGCOM '", &t.Msgline}};
  const Templates defaults;
  const std::string* initial[] = {&defaults.Header, &defaults.Line, &defaults.Footer,
                                  &defaults.Msgline};
  for (int i = 0; i < 4; ++i) {
    const auto& [key, value] = keys[i];
    bool haskey = visible.find(key) != std::string_view::npos;
    if (!haskey) FUZZ_CHECK(*value == *initial[i]);
    // A key may occur and still leave the default in place, so only a changed value is checked.
    if (haskey && *value != *initial[i]) {
      FUZZ_CHECK(visible.find(std::string(key) + *value) != std::string_view::npos);
      FUZZ_CHECK(value->find('\'') == std::string::npos);
    }
  }
  return 0;
}

}  // namespace clanrank::fuzz
