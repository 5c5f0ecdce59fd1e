#include "platform/fs/durable_dirs.hpp"

#include <cstdint>
#include <mutex>
#include <unordered_set>
#include <vector>

#include "platform/fs/operations.hpp"
#include "platform/fs/path_clean.hpp"

namespace platform::disk {
namespace {

// Enough for the device and date directories of a busy day; past it everything is forgotten
// and flushed once more.
constexpr std::size_t kMaxKnown = 1 << 16;

struct KnownDirs {
  std::mutex mu;
  std::unordered_set<std::string> durable;
  std::uint64_t generation = 0;  // moves on at each start and end of a removal
  int removals = 0;              // removals in progress
};

KnownDirs& known() {
  static KnownDirs k;
  return k;
}

std::string parentOf(const std::string& dir) { return JoinPath({dir, ".."}); }

}  // namespace

Error MakeDurableDirs(const std::string& root, const std::string& dir) {
  if (auto err = MakeDirs(dir)) return err;
  const std::string base = CleanPath(root);
  // dir, its parent, ... up to root: each one's entry lives in the next one up.
  std::vector<std::string> chain{CleanPath(dir)};
  while (chain.back() != base && IsStrictlyInside(base, chain.back())) {
    chain.push_back(parentOf(chain.back()));
  }
  KnownDirs& k = known();
  std::uint64_t generation;
  std::vector<std::string> flushed;
  {
    std::lock_guard lock(k.mu);
    generation = k.generation;
    if (k.removals == 0) {
      while (!chain.empty() && !k.durable.contains(chain.front())) {
        flushed.push_back(std::move(chain.front()));
        chain.erase(chain.begin());
      }
    } else {
      flushed = std::move(chain);
    }
  }
  for (const std::string& d : flushed) {
    if (auto err = SyncDir(parentOf(d))) return err;
  }
  std::lock_guard lock(k.mu);
  if (k.removals != 0 || k.generation != generation) return {};
  if (k.durable.size() + flushed.size() > kMaxKnown) k.durable.clear();
  for (std::string& d : flushed) k.durable.insert(std::move(d));
  return {};
}

RemovalScope::RemovalScope() {
  KnownDirs& k = known();
  std::lock_guard lock(k.mu);
  ++k.removals;
  ++k.generation;
  k.durable.clear();
}

RemovalScope::~RemovalScope() {
  KnownDirs& k = known();
  std::lock_guard lock(k.mu);
  --k.removals;
  ++k.generation;
  k.durable.clear();
}

}  // namespace platform::disk
