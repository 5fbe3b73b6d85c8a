/*
 * Answers the community API from demo content that is loaded once into a shared state and then
 * changed in memory. The constructor registers the routes on the world; most of them pass through
 * a wrapper that finds the state, takes its lock and runs the handler, and staff routes add a
 * check for a bearer token inside it. Articles move from draft to published and back within one
 * list, and the accessors for tests read that same list under the same lock. Generated photos and
 * hostile pictures stay outside the state, in caches of their own. Registration order matters
 * where a fixed path and a captured one overlap.
 */
#include "kit/fake_community.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <chrono>
#include <ctime>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>

#include "core/json_record.hpp"
#include "kit/hostile_pictures.hpp"
#include "kit/photos.hpp"

namespace orvelle::testkit {
namespace {

constexpr const char* kContentImages = "/content/images/";
constexpr const char* kSignInRequired = "Connexion requise.";
constexpr const char* kUnknownPlayer = "Joueur introuvable.";
constexpr const char* kUnknownSeason = "Saison introuvable.";
constexpr const char* kBadBody = "Requête invalide.";
constexpr const char* kNotFoundPage =
    "<!DOCTYPE html><html lang=\"fr\"><head><title>404 - Page introuvable</title></head>"
    "<body><h1>Page introuvable</h1><p>Cette page n'existe pas ou plus.</p></body></html>";
// Drafts are named so until their publication.
constexpr const char* kDraftSlugPrefix = "brouillon-";

// Header names are lowered first, so names that differ in case alone meet under one key: "X-A: 1"
// and "x-a: 2" come back as "x-a": "1, 2".
FakeResponse echo(const FakeRequest& request) {
  Json headers = Json::object();
  for (const auto& [name, value] : request.headers) {
    std::string key;
    for (char c : name) key.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    if (headers.contains(key)) headers[key] = headers[key].get<std::string>() + ", " + value;
    else headers[key] = value;
  }
  return FakeResponse::json(Json{{"method", request.method},
                                 {"path", request.path},
                                 {"query", request.query},
                                 {"headers", std::move(headers)},
                                 {"body", request.body}});
}

// Reads in binary mode so that pictures come through byte for byte. A file that cannot be opened
// throws with its path, instead of passing for empty content.
std::string read_content_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("fake community: cannot read " + path.string());
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// UTC time in the form "2030-01-02T03:04:05Z", 20 characters, which fits the buffer. gmtime_r
// fills a local struct, so calls from several threads do not share a result.
std::string now_iso() {
  std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

// Uploads are stored without a type, so it is told from their first bytes when they are served.
// Bytes that match no signature are still served, under the generic type.
std::string image_type(std::string_view bytes) {
  if (bytes.starts_with("\x89PNG")) return "image/png";
  if (bytes.starts_with("\xff\xd8\xff")) return "image/jpeg";
  if (bytes.starts_with("GIF8")) return "image/gif";
  // A WebP file has its mark at offset 8, behind the container's tag and length. The size is
  // tested first because substr throws when its start lies past the end.
  if (bytes.size() >= 12 && bytes.substr(8, 4) == "WEBP") return "image/webp";
  return "application/octet-stream";
}

// "Soirée spéciale du Nouvel An" → "soiree-speciale-du-nouvel-an".
std::string slugify(const std::string& title) {
  // In UTF-8 each of these letters takes two bytes, hence the comparison by prefix and not by
  // single character. The capitals need their own entries, since the lowering further down handles
  // ASCII alone.
  static const std::pair<std::string_view, char> kFolded[] = {
      {"à", 'a'}, {"â", 'a'}, {"ä", 'a'}, {"ç", 'c'}, {"é", 'e'}, {"è", 'e'}, {"ê", 'e'}, {"ë", 'e'}, {"î", 'i'},
      {"ï", 'i'}, {"ô", 'o'}, {"ö", 'o'}, {"ù", 'u'}, {"û", 'u'}, {"ü", 'u'}, {"É", 'e'}, {"À", 'a'}, {"Ç", 'c'}};
  std::string slug;
  for (std::size_t i = 0; i < title.size();) {
    // Whatever is not recognised becomes a hyphen. A letter missing from the table is taken byte
    // by byte, and its hyphens merge into one: "cœur" gives "c-ur".
    char next = '-';
    std::size_t advance = 1;
    for (const auto& [accented, plain] : kFolded) {
      if (std::string_view(title).substr(i).starts_with(accented)) {
        next = plain;
        advance = accented.size();
        break;
      }
    }
    auto c = static_cast<unsigned char>(title[i]);
    if (advance == 1 && c < 0x80 && std::isalnum(c)) next = static_cast<char>(std::tolower(c));
    // A hyphen is added only after another kind of character, so a slug neither starts with one
    // nor holds two in a row: "L'été !" goes through "l-ete-" and ends as "l-ete".
    if (next != '-' || (!slug.empty() && slug.back() != '-')) slug.push_back(next);
    i += advance;
  }
  while (!slug.empty() && slug.back() == '-') slug.pop_back();
  // A title of punctuation alone, such as "!!!", leaves nothing, and an empty slug could not be
  // addressed by a route.
  return slug.empty() ? "article" : slug;
}

// Refusals of the API are JSON with an "error" text, whereas an unknown article or picture gets
// the HTML page. A client of these routes has to cope with both.
FakeResponse community_refusal(const char* message, int status) { return FakeResponse::json(Json{{"error", message}}, status); }

}  // namespace

std::filesystem::path community_content_dir() { return ORVELLE_KIT_CONTENT_DIR; }

// Both an unreadable file and invalid JSON throw with the file's name, so broken demo content
// shows up when it is loaded and not as an odd answer later.
Json community_content(std::string_view file) {
  auto parsed = parse_json_strict(read_content_file(community_content_dir() / file));
  if (!parsed) throw std::runtime_error("fake community: " + std::string(file) + ": " + parsed.error());
  return std::move(*parsed);
}

void add_community_routes(FakeWorld& world) { world.route("*", "/echo", echo); }

// The lock covers every field below. The methods do not take it themselves: the route wrapper or
// the accessor already holds it, and a std::mutex must not be locked twice by one thread.
struct FakeCommunity::State {
  mutable std::mutex lock;
  Json feed = community_content("feed.json");
  Json winners = community_content("winners.json");
  Json profiles = community_content("profiles.json")["profiles"];
  Json players = community_content("players.json")["players"];
  Json images = community_content("images.json");
  // Articles in listing order; the originals bring a season summary back on reset.
  std::vector<Json> articles;
  // Keyed by the slug as loaded and not changed afterwards. The hostile article has no entry here,
  // so it cannot be reset.
  std::map<std::string, Json> originals;
  // Slugs left out of the public listing although their articles can still be read by slug.
  std::vector<std::string> unlisted;
  // The key is the full path, "/content/images/envoi-1". The transparent comparison lets a
  // string_view be looked up without building a string.
  std::map<std::string, std::string, std::less<>> uploads;
  int next_draft = 1;
  int next_upload = 1;

  State() {
    auto content = community_content("articles.json");
    for (auto& article : content["articles"]) {
      originals[article["slug"].get<std::string>()] = article;
      articles.push_back(article);
    }
    auto hostile = community_content("hostile-article.json");
    // The slug is read before the article is moved into the list; the other way round it would be
    // read from an emptied value.
    unlisted.push_back(hostile["slug"].get<std::string>());
    articles.push_back(std::move(hostile));
  }

  // The pointer leads into the vector, so it is good only until an article is inserted or erased.
  // Callers must use it under the same lock and not keep it.
  Json* find(std::string_view slug) {
    for (auto& article : articles)
      if (article["slug"] == slug) return &article;
    return nullptr;
  }

  bool listed(const Json& article) const {
    return std::ranges::find(unlisted, article["slug"].get<std::string>()) == unlisted.end();
  }

  // Reduces an article to what a list shows: the blocks are left out, the season keeps three
  // fields, and the button and applications are lifted out of the card. Absent values become null,
  // so the keys are the same for each article. Drafts carry the time of their last change where
  // published articles carry their views.
  static Json listing(const Json& article, bool draft) {
    Json card = article.value("card", Json(nullptr));
    Json info = nullptr;
    if (article["seasonInfo"].is_object()) {
      const auto& season = article["seasonInfo"];
      info = Json{{"name", season.value("name", Json(nullptr))},
                  {"color", season.value("color", Json(nullptr))},
                  {"winner", season.value("winner", Json(nullptr))}};
    }
    Json listing{{"slug", article["slug"]},
                 {"title", article["title"]},
                 {"date", article.value("date", Json(nullptr))},
                 {"summary", article.value("summary", Json(nullptr))},
                 {"image", article.value("image", Json(nullptr))},
                 {"season", article.value("season", Json(nullptr))},
                 {"seasonInfo", std::move(info)},
                 {"button", card.is_object() ? card.value("button", Json(nullptr)) : Json(nullptr)},
                 {"applications", card.is_object() ? card.value("applications", Json(nullptr)) : Json(nullptr)}};
    if (draft) listing["updatedAt"] = article.value("updatedAt", Json(nullptr));
    else listing["views"] = article.value("views", Json(nullptr));
    return listing;
  }

  // What a reader gets: staff see the editing rights.
  static Json as_read(const Json& article, bool staff) {
    // Works on a copy, so the rights, which depend on who is asking, do not end up in the stored
    // article.
    Json answer = article;
    answer["canEdit"] = staff;
    answer["canPublish"] = staff;
    if (!staff) answer.erase("removable");
    return answer;
  }

  std::string fresh_slug(const std::string& wanted) {
    std::string slug = wanted;
    // Numbering starts at 2: if "soiree" and "soiree-2" are taken, the result is "soiree-3".
    for (int n = 2; find(slug); ++n) slug = wanted + "-" + std::to_string(n);
    return slug;
  }
};

FakeCommunity::FakeCommunity(FakeWorld& world) : state_(std::make_shared<State>()) {
  add_community_routes(world);
  // The handlers hold a weak pointer because the world may outlive this object; a shared one would
  // keep the state alive for as long as the routes exist.
  std::weak_ptr<State> weak = state_;
  // Every route works on the state while it lives; after, the world answers a plain 404.
  auto with_state = [weak](auto handler) {
    return [weak, handler](const FakeRequest& request) -> FakeResponse {
      // The shared pointer keeps the state alive until the handler returns, even if its owner goes
      // away meanwhile. The guard is declared after it and so releases the mutex before the state
      // can be destroyed.
      auto state = weak.lock();
      if (!state) return FakeResponse::text(kNotFoundPage, 404, "text/html; charset=utf-8");
      std::lock_guard guard(state->lock);
      return handler(*state, request);
    };
  };
  // Runs before the handler looks at the path or the body, so a request without a token gets 401
  // even for an unknown slug or an invalid body. It goes inside with_state, since it passes the
  // state on.
  auto staff_only = [](auto handler) {
    return [handler](State& state, const FakeRequest& request) -> FakeResponse {
      if (!request.has_bearer()) return community_refusal(kSignInRequired, 401);
      return handler(state, request);
    };
  };

  world.route("GET", "/feed", with_state([](State& s, const FakeRequest&) { return FakeResponse::json(s.feed); }));

  // Swaps the URL prefix for the images folder to measure the file on disk. The prefix is cut by
  // length without a comparison, so each URL in the content must start with it; file_size throws
  // if the file is missing.
  auto picture = [](const Json& image) {
    auto path = image["url"].get<std::string>();
    auto file = community_content_dir() / "images" / path.substr(std::string_view(kContentImages).size());
    return Json{{"id", image["id"]}, {"url", path}, {"bytes", std::filesystem::file_size(file)}};
  };
  world.route("GET", "/login-images", with_state([picture](State& s, const FakeRequest&) {
                Json images = Json::array();
                for (const auto& image : s.images["login"]) images.push_back(picture(image));
                return FakeResponse::json(Json{{"images", std::move(images)}});
              }));
  world.route("GET", "/welcome-image", with_state([picture](State& s, const FakeRequest&) {
                return FakeResponse::json(Json{{"image", picture(s.images["welcome"])}});
              }));
  world.route("GET", "/content/images/{name}", with_state([](State& s, const FakeRequest& request) {
                const auto& name = request.captures.at("name");
                // Uploads exist in memory alone, so they are tried before the content folder.
                if (auto upload = s.uploads.find(std::string(kContentImages) + name); upload != s.uploads.end())
                  return FakeResponse::text(upload->second, 200, image_type(upload->second));
                auto file = community_content_dir() / "images" / name;
                // A slash or a leading dot is refused before the disk is asked, so a name like
                // ".." does not lead out of the images folder.
                if (name.find('/') != std::string::npos || name.starts_with('.') || !std::filesystem::is_regular_file(file))
                  return FakeResponse::text(kNotFoundPage, 404, "text/html; charset=utf-8");
                auto bytes = read_content_file(file);
                FakeResponse answer = FakeResponse::text(bytes, 200, "image/png");
                if (std::ranges::find(s.images["slow"], Json(name)) != s.images["slow"].end()) {
                  // Half the picture, a long pause, then the rest.
                  auto half = bytes.size() / 2;
                  // With an odd size the extra byte goes to the second piece: 101 bytes are sent
                  // as 50 and 51.
                  answer.pieces = {{bytes.substr(0, half)}, {bytes.substr(half), 1, kSlowPicturePause}};
                }
                return answer;
              }));

  // Photos of any size, made when first asked: "/content/photos/4000x3000-7.jpg" is the 7th
  // distinct photo of 4000 × 3000 pixels.
  world.route("GET", "/content/photos/{name}", [](const FakeRequest& request) {
    // Static, so the photos are shared by all worlds of the process and made once per name. They
    // need a mutex of their own, as this route does not go through the state.
    static std::mutex made_lock;
    static std::map<std::string, std::string> made;
    const auto& name = request.captures.at("name");
    int width = 0, height = 0, end = 0;
    unsigned seed = 0;
    // %n stores how many characters were read and is not counted in the result, hence 3. Comparing
    // it with the length rejects trailing text: "4000x3000-7.jpgx" stops at 15 of 16. If ".jpg"
    // does not match, the count stays 0.
    if (std::sscanf(name.c_str(), "%dx%d-%u.jpg%n", &width, &height, &seed, &end) != 3 ||
        end != static_cast<int>(name.size()) || width < 1 || height < 1 || width > 10000 || height > 10000)
      return FakeResponse::text(kNotFoundPage, 404, "text/html; charset=utf-8");
    std::lock_guard guard(made_lock);
    // Reached only with a valid name, so refused ones leave no entry. The lock is held while the
    // photo is made, so a second request for it waits instead of making it again.
    auto [photo, fresh] = made.try_emplace(name);
    if (fresh) photo->second = noisy_photo(width, height, seed);
    return FakeResponse::text(photo->second, 200, "image/jpeg");
  });
  // Pictures as a hostile author posts them (kit/hostile_pictures.hpp), by name.
  world.route("GET", "/content/hostile/{name}", [](const FakeRequest& request) {
    static std::mutex made_lock;
    static std::map<std::string, std::string> made;
    const auto& name = request.captures.at("name");
    std::lock_guard guard(made_lock);
    // Looks first and inserts only after success, so an unknown name is not remembered as an empty
    // picture.
    auto found = made.find(name);
    if (found == made.end()) {
      auto picture = hostile_picture(name);
      if (!picture) return FakeResponse::text(kNotFoundPage, 404, "text/html; charset=utf-8");
      found = made.emplace(name, std::move(*picture)).first;
    }
    return FakeResponse::text(found->second, 200, "application/octet-stream");
  });
  world.route("GET", "/articles", with_state([](State& s, const FakeRequest&) {
                Json listings = Json::array();
                for (const auto& article : s.articles)
                  if (!article["draft"].get<bool>() && s.listed(article)) listings.push_back(State::listing(article, false));
                return FakeResponse::json(Json{{"articles", std::move(listings)}});
              }));
  world.route("GET", "/articles/{slug}", with_state([](State& s, const FakeRequest& request) {
                auto* article = s.find(request.captures.at("slug"));
                bool staff = request.has_bearer();
                // A draft looks exactly like an unknown slug to a reader without a token, so its
                // existence is not given away.
                if (!article || ((*article)["draft"].get<bool>() && !staff))
                  return FakeResponse::text(kNotFoundPage, 404, "text/html; charset=utf-8");
                // One view per reading, unless the reader asks not to count it.
                if (request.param("view") != "0" && (*article)["views"].is_number())
                  (*article)["views"] = (*article)["views"].get<std::int64_t>() + 1;
                // The view is counted before the copy is made, so the answer includes this
                // reading: 41 stored views are sent as 42. Null views, as on a new draft, stay
                // null.
                return FakeResponse::json(State::as_read(*article, staff));
              }));

  // After the slug route: the latest matching route answers.
  world.route("GET", "/articles/drafts", with_state(staff_only([](State& s, const FakeRequest&) {
                Json drafts = Json::array();
                for (const auto& article : s.articles)
                  if (article["draft"].get<bool>()) drafts.push_back(State::listing(article, true));
                return FakeResponse::json(Json{{"drafts", std::move(drafts)}});
              })));
  world.route("POST", "/articles", with_state(staff_only([](State& s, const FakeRequest& request) {
                // Here and in the update a repeated key is accepted and its last value kept; the
                // publication and season routes parse without that option.
                auto body = parse_json_strict(request.body, {.last_duplicate_wins = true});
                if (!body || !body->is_object() || !(*body)["title"].is_string()) return community_refusal(kBadBody, 400);
                // The counter gives "brouillon-1", then "brouillon-2", and does not go back when a
                // draft is deleted. The null date and views are filled at publication, and
                // "delete" makes the removal route erase the article instead of resetting it.
                Json article{{"slug", s.fresh_slug(kDraftSlugPrefix + std::to_string(s.next_draft++))},
                             {"title", (*body)["title"]},
                             {"summary", nullptr},
                             {"image", body->value("image", Json(nullptr))},
                             {"date", nullptr},
                             {"updatedAt", now_iso()},
                             {"author", "Alice"},
                             {"authorUuid", kHostUuid},
                             {"season", nullptr},
                             {"seasonInfo", nullptr},
                             {"blocks", body->value("blocks", Json::array())},
                             {"card", body->value("card", Json(nullptr))},
                             {"draft", true},
                             {"views", nullptr},
                             {"removable", "delete"}};
                // New drafts go to the front, which makes them first in both listings. The
                // insertion moves the other articles, so pointers from find are stale after it.
                s.articles.insert(s.articles.begin(), article);
                return FakeResponse::json(State::as_read(article, true), 201);
              })));
  world.route("PUT", "/articles/{slug}", with_state(staff_only([](State& s, const FakeRequest& request) {
                auto* article = s.find(request.captures.at("slug"));
                if (!article) return FakeResponse::text(kNotFoundPage, 404, "text/html; charset=utf-8");
                auto body = parse_json_strict(request.body, {.last_duplicate_wins = true});
                if (!body || !body->is_object()) return community_refusal(kBadBody, 400);
                // Only these keys are taken from the body, so an update cannot touch the slug, the
                // draft flag or the views. An absent key leaves its field alone, while a null one
                // overwrites it.
                for (const char* key : {"title", "image", "blocks", "card"})
                  if (body->contains(key)) (*article)[key] = (*body)[key];
                (*article)["updatedAt"] = now_iso();
                return FakeResponse::json(State::as_read(*article, true));
              })));
  world.route("POST", "/articles/{slug}/publication", with_state(staff_only([](State& s, const FakeRequest& request) {
                auto* article = s.find(request.captures.at("slug"));
                if (!article) return FakeResponse::text(kNotFoundPage, 404, "text/html; charset=utf-8");
                auto body = parse_json_strict(request.body);
                if (!body || !body->is_object() || !(*body)["published"].is_boolean()) return community_refusal(kBadBody, 400);
                // On first publication "Nuit d'été" turns "brouillon-1" into "nuit-d-ete", or
                // "nuit-d-ete-2" if that is taken.
                bool published = (*body)["published"].get<bool>();
                // A draft's temporary slug gives way to one made from its title.
                if (published && (*article)["slug"].get<std::string>().starts_with(kDraftSlugPrefix))
                  (*article)["slug"] = s.fresh_slug(slugify((*article)["title"].get<std::string>()));
                // Filled only while null, so an article withdrawn and published again keeps its
                // first date and its views. Withdrawing changes the draft flag alone.
                if (published && (*article)["date"].is_null()) (*article)["date"] = now_iso();
                if (published && (*article)["views"].is_null()) (*article)["views"] = 0;
                (*article)["draft"] = !published;
                // The slug is sent back because it may just have changed; the draft's former
                // address no longer answers.
                return FakeResponse::json(Json{{"slug", (*article)["slug"]}, {"draft", !published}});
              })));
  world.route("DELETE", "/articles/{slug}", with_state(staff_only([](State& s, const FakeRequest& request) {
                auto slug = request.captures.at("slug");
                auto* article = s.find(slug);
                if (!article) return FakeResponse::text(kNotFoundPage, 404, "text/html; charset=utf-8");
                // Season summaries are generated: deleting one brings its original text back.
                if ((*article)["removable"] == "reset" && s.originals.contains(slug)) {
                  // The assignment replaces the whole article, so the draft flag is saved first.
                  // Title, season settings and views go back to their loaded values, but a
                  // published summary stays published.
                  bool draft = (*article)["draft"].get<bool>();
                  *article = s.originals[slug];
                  (*article)["draft"] = draft;
                  return FakeResponse::json(State::as_read(*article, true));
                }
                // This ends the life of what the article pointer refers to, so the answer is made
                // from the copied slug.
                std::erase_if(s.articles, [&](const Json& a) { return a["slug"] == slug; });
                return FakeResponse::json(Json{{"deleted", slug}});
              })));
  world.route("POST", "/articles/images", with_state(staff_only([](State& s, const FakeRequest& request) {
                // The name has no extension, and the body is stored as it came. The same full path
                // serves as key for the picture route and the test accessor.
                auto path = std::string(kContentImages) + "envoi-" + std::to_string(s.next_upload++);
                s.uploads[path] = request.body;
                return FakeResponse::json(Json{{"path", path}, {"bytes", request.body.size()}}, 201);
              })));

  world.route("GET", "/seasons/latest-winners", with_state(staff_only([](State& s, const FakeRequest& request) {
                Json winners = s.winners["winners"];
                auto limit = request.param("limit");
                std::size_t count = winners.size();
                // With 5 winners, a limit of 3 gives 3 and a limit of 50 gives 5. Text that is not
                // a number reads as 0 and gives an empty list.
                if (limit) count = std::min<std::size_t>(count, std::strtoul(limit->c_str(), nullptr, 10));
                Json answer = Json::array();
                for (std::size_t i = 0; i < count; ++i) answer.push_back(winners[i]);
                return FakeResponse::json(Json{{"winners", std::move(answer)}});
              })));
  world.route("GET", "/players/{uuid}", with_state(staff_only([](State& s, const FakeRequest& request) {
                for (const auto& profile : s.profiles)
                  if (profile["uuid"] == request.captures.at("uuid")) return FakeResponse::json(profile);
                return community_refusal(kUnknownPlayer, 404);
              })));
  // Registered after the uuid route, which would otherwise take "search" for a uuid.
  world.route("GET", "/players/search", with_state(staff_only([](State& s, const FakeRequest& request) {
                auto lower = [](std::string text) {
                  std::ranges::transform(text, text.begin(), [](unsigned char c) { return std::tolower(c); });
                  return text;
                };
                auto query = lower(request.param("q").value_or(""));
                Json found = Json::array();
                // An empty text is found in any name, so without the first test a missing or empty
                // query would return all players.
                for (const auto& player : s.players)
                  if (!query.empty() && lower(player["username"].get<std::string>()).find(query) != std::string::npos)
                    found.push_back(player);
                return FakeResponse::json(Json{{"players", std::move(found)}});
              })));

  // Season "3" is stored as the article "season-3". That slug lacks the draft prefix, so
  // publication does not rename it and this lookup keeps working.
  auto season_summary = [](State& s, const FakeRequest& request) -> Json* {
    return s.find("season-" + request.captures.at("season"));
  };
  world.route("POST", "/seasons/{season}/settings", with_state(staff_only([season_summary](State& s, const FakeRequest& request) {
                auto* article = season_summary(s, request);
                if (!article) return community_refusal(kUnknownSeason, 404);
                auto body = parse_json_strict(request.body);
                if (!body || !body->is_object()) return community_refusal(kBadBody, 400);
                // Settings go into the season's own record, and a name is also written into the
                // title: season 3 named "Givre" becomes "Saison 3 : Givre". A name that is not a
                // string leaves the title as it was.
                for (const char* key : {"color", "name", "date"})
                  if (body->contains(key)) (*article)["seasonInfo"][key] = (*body)[key];
                if (body->contains("name") && (*body)["name"].is_string())
                  (*article)["title"] = "Saison " + request.captures.at("season") + " : " + (*body)["name"].get<std::string>();
                return FakeResponse::json(Json{{"ok", true}});
              })));
  world.route("POST", "/seasons/{season}/publication", with_state(staff_only([season_summary](State& s, const FakeRequest& request) {
                auto* article = season_summary(s, request);
                if (!article) return community_refusal(kUnknownSeason, 404);
                auto body = parse_json_strict(request.body);
                if (!body || !body->is_object() || !(*body)["published"].is_boolean()) return community_refusal(kBadBody, 400);
                bool published = (*body)["published"].get<bool>();
                (*article)["draft"] = !published;
                // Readings are counted only on a number, so null has to become 0 here. Unlike the
                // article route, this one leaves the date and the slug alone.
                if (published && (*article)["views"].is_null()) (*article)["views"] = 0;
                return FakeResponse::json(Json{{"ok", true}});
              })));
}

// Returns a copy made under the lock, so later requests do not alter it; ask again to see their
// changes.
std::optional<Json> FakeCommunity::article(std::string_view slug) const {
  std::lock_guard guard(state_->lock);
  if (auto* found = state_->find(slug)) return *found;
  return std::nullopt;
}

std::optional<std::string> FakeCommunity::uploaded(std::string_view path) const {
  std::lock_guard guard(state_->lock);
  auto it = state_->uploads.find(path);
  if (it == state_->uploads.end()) return std::nullopt;
  return it->second;
}

}  // namespace orvelle::testkit
