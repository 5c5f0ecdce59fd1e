#pragma once

#include <string>

#include "platform/text/error.hpp"

namespace platform::disk {

// Creates dir with its missing parents and makes the entry of every directory from dir up to
// root (root's own entry in its parent included) durable, by flushing the directory that
// holds it. A directory that exists is no proof: another request may have created it a
// moment ago and not flushed its parent yet. So directories are taken as durable only once
// this process has flushed their parents; those are remembered, and a stream of uploads into
// known directories flushes none of them again. dir must be root or lie inside it.
Error MakeDurableDirs(const std::string& root, const std::string& dir);

// Held by whoever removes directories: while one lives, no directory counts as known durable
// and none is remembered, and on either end of it all that was remembered is forgotten, as a
// removed directory may come back as a new one that nobody flushed.
class RemovalScope {
 public:
  RemovalScope();
  ~RemovalScope();
  RemovalScope(const RemovalScope&) = delete;
  RemovalScope& operator=(const RemovalScope&) = delete;
};

}  // namespace platform::disk
