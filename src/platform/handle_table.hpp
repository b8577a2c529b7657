// What a menu facility has made, by the handle it gave out: 1, 2, … so that 0
// is never a valid handle.
#pragma once

#include <utility>
#include <vector>

#include "platform/platform.hpp"

namespace kelvor::platform {

template <class Entry>
class HandleTable {
 public:
  MenuHandle add(Entry entry) {
    entries_.push_back(std::move(entry));
    return static_cast<MenuHandle>(entries_.size());
  }
  Entry* find(MenuHandle handle) {
    if (handle == 0 || handle > entries_.size()) return nullptr;
    return &entries_[handle - 1];
  }
  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }

 private:
  std::vector<Entry> entries_;
};

}  // namespace kelvor::platform
