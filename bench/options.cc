/*
 * Turns the argument list into an Options, starting from the struct's defaults and overwriting
 * what the options name. Values pass through number and list, and whatever these or the parser
 * refuse goes to usage, which ends the process with status 2, so a caller gets an Options back
 * only when the whole line was accepted.
 */
#include "options.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace bench {

namespace {

[[noreturn]] void usage(const std::string& why) {
  std::fprintf(stderr,
               "clanrank_bench: %s\n"
               "usage: clanrank_bench [--dir DIR] [--runs R] [--users N,N...] [--groups N,N...]\n"
               "                      [--threads N] [--cache warm|cold|both] [--cap-sweep]\n",
               why.c_str());
  std::exit(2);
}

long number(const std::string& text, long least) {
  char* end = nullptr;
  long v = std::strtol(text.c_str(), &end, 10);
  // strtol stops at the first character it cannot use, so "12x" leaves end on the x. Empty text
  // leaves end on the terminator, hence its own test.
  if (text.empty() || *end != '\0' || v < least) usage("bad number: " + text);
  return v;
}

std::vector<long> list(const std::string& text) {
  std::vector<long> out;
  std::stringstream s(text);
  // "1,,2" has an empty item, which number refuses; a trailing comma adds none.
  for (std::string item; std::getline(s, item, ',');) out.push_back(number(item, 1));
  if (out.empty()) usage("empty list");
  return out;
}

}  // namespace

Options parseoptions(int argc, char** argv) {
  Options o;
  bool userschosen = false;
  for (int i = 1; i < argc; ++i) {
    const std::string opt = argv[i];
    if (opt == "--cap-sweep") {
      o.capsweep = true;
      continue;
    }
    const bool known = opt == "--dir" || opt == "--runs" || opt == "--users" || opt == "--groups" ||
                       opt == "--threads" || opt == "--cache";
    if (!known) usage("unknown option " + opt);
    if (i + 1 >= argc) usage(opt + " needs a value");
    const std::string val = argv[++i];
    if (opt == "--dir") {
      o.dir = val;
    } else if (opt == "--runs") {
      o.runs = static_cast<int>(number(val, 1));
    } else if (opt == "--users") {
      o.users = list(val);
      userschosen = true;
    } else if (opt == "--groups") {
      o.groups = list(val);
    } else if (opt == "--threads") {
      o.threads = static_cast<unsigned>(number(val, 1));
    } else {
      if (val != "warm" && val != "cold" && val != "both") usage("bad --cache: " + val);
      o.warm = val != "cold";
      o.cold = val != "warm";
    }
  }
  // Decided after the loop so that --users counts on either side of --cap-sweep.
  if (o.capsweep && !userschosen) o.users = {1000000};
  return o;
}

}  // namespace bench
