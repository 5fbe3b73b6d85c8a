// A picture from the staff member's disk, uploaded for an article.
#pragma once
#include <optional>
#include <string>

#include "core/app_context.hpp"

namespace orvelle {

inline constexpr std::uintmax_t kArticleImageMaxBytes = 8 * 1024 * 1024;

// The image's full address, or none when the dialog was cancelled.
Result<std::optional<std::string>> pick_article_image(AppContext& ctx);

}  // namespace orvelle
