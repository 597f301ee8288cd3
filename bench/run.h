// What the bench does to the machine: run a program and measure it, drop the
// kernel's caches, and keep the synthetic installations it runs on.
//
// run() runs one program to completion: the wall time from spawn to reap and
// the child's peak resident set size. The child's standard input and output
// are /dev/null (the bench's own output is the table); its standard error is
// the bench's, so a failure says why. A child that fails ends the bench: a
// timing of a failed run means nothing.
//
// Cold-cache runs write back dirty data, then drop the page cache and the
// dentry and inode caches, so the next run reads the user base, every
// directory and every membership file from the disk again. That takes root
// and a writable /proc/sys/vm/drop_caches.
//
// The trees are kept between bench runs: making a million-user tree takes
// about a minute, and removing one takes minutes. DIR/bbs-USERS is the tree
// for USERS users; DIR/bbs-USERS.made records the group count and the week it
// holds. A tree that matches is used as it stands; another group count
// rewrites only its membership files, another week only its user and week
// bases (so a run on it is an ordinary one, not the week's end); a tree
// without the record, new or half made, is made whole. Nothing is ever
// removed, so nothing outlives the bench holding its output: delete DIR to
// get the space back.
#pragma once

#include <string>
#include <vector>

namespace bench {

struct Command {
  std::vector<std::string> argv;
  // Changes to the bench's environment: "NAME=VALUE" sets, "NAME" unsets.
  std::vector<std::string> env;
};

struct Sample {
  double seconds = 0;
  long maxrsskb = 0;
};

Sample run(const Command& command);

// "" once the caches are dropped, otherwise why they could not be.
std::string dropcaches();

// The root of a tree for this many users and groups, made or brought up to date.
std::string preparetree(const std::string& dir, long users, long groups);

}  // namespace bench
