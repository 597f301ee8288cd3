/*
 * Returns a reference into the effect for the three kinds handled here, so it lives no longer than
 * the effect; the rest share one static empty string.
 */
#include "common/effects.h"

namespace clanrank {

const std::string& effectpath(const Effect& effect) {
  static const std::string none;
  if (const auto* r = std::get_if<Read>(&effect.what)) return r->path;
  if (const auto* w = std::get_if<Write>(&effect.what)) return w->path;
  if (const auto* m = std::get_if<MakeDir>(&effect.what)) return m->path;
  return none;
}

}  // namespace clanrank
