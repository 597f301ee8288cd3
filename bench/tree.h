// The synthetic installations the bench runs on, kept between bench runs:
// making a million-user tree takes about a minute, and removing one takes
// minutes. DIR/bbs-USERS is the tree for USERS users; DIR/bbs-USERS.made
// records the group count and the week it holds. A tree that matches is used
// as it stands; another group count rewrites only its membership files,
// another week only its user and week bases (so a run on it is an ordinary
// one, not the week's end); a tree without the record, new or half made, is
// made whole. Nothing is ever removed, so nothing outlives the bench holding
// its output: delete DIR to get the space back.
#pragma once

#include <string>

namespace bench {

// The root of a tree for this many users and groups, made or brought up to date.
std::string preparetree(const std::string& dir, long users, long groups);

}  // namespace bench
