// What becomes of an announced file once its .tic has been posted and moved into the done
// directory: it goes with it (move), stays in the inbound (keep), or is removed (delete). The
// BBS has its copy in MWORK either way; only a file that MWORK's copy shows to be the one posted
// leaves the inbound, and never one that another .tic still waiting there names.
#pragma once

#include <optional>
#include <string_view>

namespace vornak {

enum class AfterPosting { move, keep, remove };

// "move", "keep" or "delete"; nullopt for any other word.
inline std::optional<AfterPosting> read_after_posting(std::string_view word) {
  if (word == "move") return AfterPosting::move;
  if (word == "keep") return AfterPosting::keep;
  if (word == "delete") return AfterPosting::remove;
  return std::nullopt;
}

// The word that read_after_posting reads as what.
constexpr const char* after_posting_word(AfterPosting what) {
  return what == AfterPosting::move ? "move" : what == AfterPosting::keep ? "keep" : "delete";
}

}  // namespace vornak
