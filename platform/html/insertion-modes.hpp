#pragma once

// Wrappers over all of myhtml's insertion modes, each calling the mode function that was
// installed before it. Those are the same for every parser, as Document::Parse installs
// its wrappers in a fixed order, so the first parser's are kept once for all.

#include <myhtml/myhtml.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <utility>

namespace platform::html {

using InsertionModes = std::array<myhtml_insertion_f, MyHTML_INSERTION_MODE_LAST_ENTRY>;

// The modes installed before the wrappers of Wrapper (a template over the mode's index,
// whose Mode() calls ModesBefore<Wrapper>()[mode]).
template <template <std::size_t> class Wrapper>
const InsertionModes& ModesBefore(const myhtml* parser = nullptr) {
  static const InsertionModes before = [parser] {
    InsertionModes modes{};
    std::copy_n(parser->insertion_func, modes.size(), modes.begin());
    return modes;
  }();
  return before;
}

// Installs Wrapper<mode>::Mode for every mode that keep(mode) selects.
template <template <std::size_t> class Wrapper, class Keep, std::size_t... modes>
void WrapInsertionModes(myhtml* parser, Keep keep, std::index_sequence<modes...>) {
  ModesBefore<Wrapper>(parser);
  ((parser->insertion_func[modes] =
        keep(static_cast<myhtml_insertion_mode>(modes)) ? Wrapper<modes>::Mode : parser->insertion_func[modes]),
   ...);
}

template <template <std::size_t> class Wrapper, class Keep>
void WrapInsertionModes(myhtml* parser, Keep keep) {
  WrapInsertionModes<Wrapper>(parser, keep, std::make_index_sequence<MyHTML_INSERTION_MODE_LAST_ENTRY>());
}

}  // namespace platform::html
