/*
 * Publishes the draft in two requests: the first asks the service to prepare the texts, the second
 * sends those same texts back with their signatures. Between the two, every text is compared with
 * the view remembered for the staff member, and nothing is signed until that comparison passes.
 * The session token is taken once and serves both requests. The registered command is wrapped in
 * remembering_view, so the answer to a successful publication becomes the view the next one is
 * compared with.
 */
#include "admin/publishing.hpp"

#include <algorithm>

#include "admin/publication_check.hpp"
#include "admin/shown_view.hpp"
#include "admin/signing_key.hpp"
#include "admin/staff_frame.hpp"

namespace orvelle {
namespace {

Json signed_text(const std::string& payload, std::optional<std::string> signature) {
  // Without a key the signature stays an explicit null, so an entry has the same two members
  // whether or not it is signed.
  Json entry{{"payload", payload}, {"signature", nullptr}};
  if (signature) entry["signature"] = std::move(*signature);
  return entry;
}

// The text variants in the order of their names; variants of any other type are left out.
std::vector<PreparedText> text_variants(const Json& prepared) {
  std::vector<PreparedText> variants;
  auto found = prepared.find("variants");
  // No variants object means an empty list, and the publication goes on with the main text alone.
  if (found == prepared.end() || !found->is_object()) return variants;
  for (const auto& [name, value] : found->items())
    if (value.is_string()) variants.push_back({name, value.get<std::string>()});
  std::ranges::sort(variants, {}, &PreparedText::audience);
  return variants;
}

// Only a JSON true counts: a missing member, null or the string "true" all read as false.
bool signature_required(const Json& prepared) {
  auto found = prepared.find("signatureRequired");
  return found != prepared.end() && found->is_boolean() && found->get<bool>();
}

}  // namespace

Result<Json> admin_publish(AppContext& ctx, bool beta, const std::string& bump) {
  auto token = ctx.session.require_session();
  if (!token) return std::unexpected(token.error());
  // What the staff member sees now: the draft the signature is for.
  auto shown = shown_view(ctx);
  if (!shown) return std::unexpected(fail_with_detail(kNoShownDraft, "publication : aucune vue du brouillon servie"));
  auto prepared = send_with_token(ctx, *token,
                                  {.method = "POST",
                                   .path = "/admin/modpack/publish/prepare",
                                   .body = RequestBody::of_json(Json{{"channel", beta ? "beta" : "release"}, {"bump", bump}})});
  if (!prepared) return std::unexpected(prepared.error());
  // The iterator may be looked at only after the is_object test below, which short-circuits when
  // the answer is not an object.
  auto payload = prepared->is_object() ? prepared->find("payload") : prepared->end();
  if (!prepared->is_object() || payload == prepared->end() || !payload->is_string())
    return std::unexpected(fail_with_detail(kAdminUnexpectedAnswer, "publication : payload absent"));

  // This is a reference into prepared, not a copy, so prepared must stay alive and unchanged until
  // the body is built.
  const auto& text = payload->get_ref<const std::string&>();
  auto variants = text_variants(*prepared);
  // The main text goes first under "all"; with two variants the check receives three documents,
  // all of them before the first signature is made.
  std::vector<PreparedText> documents{{"all", text}};
  documents.insert(documents.end(), variants.begin(), variants.end());
  if (auto seen = check_prepared_documents(*shown, beta, bump, documents); !seen) return std::unexpected(seen.error());

  auto signature = sign_manifest_payload(ctx.secrets, text);
  // A missing key stops the publication only when the service demands signatures; otherwise the
  // main text is sent with a null one.
  if (!signature && signature_required(*prepared))
    return std::unexpected(fail_with_detail(kSignatureRequired, "publication : clé de signature absente"));

  Json body = signed_text(text, std::move(signature));
  // Set even when there are no variants, so the member is then sent as {}.
  body["variants"] = Json::object();
  // Each variant signed with the key read again.
  for (const auto& variant : variants)
    body["variants"][variant.audience] = signed_text(variant.text, sign_manifest_payload(ctx.secrets, variant.text));
  return send_with_token(ctx, *token,
                         {.method = "POST", .path = "/admin/modpack/publish", .body = RequestBody::of_json(std::move(body))});
}

void register_publishing_commands(CommandTable& table) {
  table["admin_publish"] = remembering_view({CommandMode::async, [](AppContext& ctx, const Json& args) -> Answer {
                                               ArgReader read("admin_publish", args);
                                               auto beta = read.boolean("beta");
                                               if (!beta) return std::unexpected(beta.error());
                                               auto bump = read.text("bump");
                                               if (!bump) return std::unexpected(bump.error());
                                               return answer_of(admin_publish(ctx, *beta, *bump));
                                             }});
}

}  // namespace orvelle
