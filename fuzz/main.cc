// libFuzzer entry point; FUZZ_TARGET names the target this binary drives.
#include "fuzztargets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return clanrank::fuzz::FUZZ_TARGET(data, size);
}
