// The fuzz targets, as plain functions so that the test suite can replay
// their corpora without libFuzzer. Each checks invariants of its input's
// outcome and aborts when one fails.
#pragma once

#include <cstddef>
#include <cstdint>

namespace clanrank::fuzz {

int config(const std::uint8_t* data, std::size_t size);
int format(const std::uint8_t* data, std::size_t size);
int strip(const std::uint8_t* data, std::size_t size);
int command(const std::uint8_t* data, std::size_t size);
int wholerun(const std::uint8_t* data, std::size_t size);
int weekhistory(const std::uint8_t* data, std::size_t size);
int json(const std::uint8_t* data, std::size_t size);

}  // namespace clanrank::fuzz
