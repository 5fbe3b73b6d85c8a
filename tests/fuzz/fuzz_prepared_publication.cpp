// A publication the service prepared, compared with the administration view it served: the
// view's text, a NUL byte, then the prepared document's text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "admin/publication_check.hpp"
#include "core/json_record.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  auto cut = input.find('\0');
  std::string_view view_text = input.substr(0, cut);
  std::string document = cut == std::string_view::npos ? std::string() : std::string(input.substr(cut + 1));
  auto view = orvelle::parse_json_strict(view_text);
  if (!view) return 0;
  for (bool beta : {false, true})
    (void)orvelle::check_prepared_documents(*view, beta, "patch",
                                            {{"all", document}, {"staff", document}, {"host", document}, {"x", document}});
  return 0;
}
