// The launcher log's texts, oldest first, as a test compares them.
#pragma once
#include <string>
#include <vector>

#include "core/launcher_log.hpp"

namespace orvelle::testkit {

inline std::vector<std::string> log_texts() {
  std::vector<std::string> texts;
  for (const auto& entry : log_buffer_snapshot()) texts.push_back(entry.text);
  return texts;
}

}  // namespace orvelle::testkit
