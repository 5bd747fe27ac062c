/*
 * Marks a myhtml tree as scripted.
 */
#include "platform/html/scripting.hpp"

#include <myhtml/tree.h>

namespace platform::html {

void EnableScripting(myhtml_tree* tree) {
  // The OR keeps flags already set; its integer result needs the cast.
  tree->flags = static_cast<myhtml_tree_flags>(tree->flags | MyHTML_TREE_FLAGS_SCRIPT);
}

}  // namespace platform::html
