#include "character/move.h"

namespace Move {

std::vector<int> getValidCategories(int slot) {
    if (slot < 0 || slot >= Total) return {};
    // A fixed slot takes only a move of its own category.
    if (slot < Custom00) return {slot};
    std::vector<int> categories;
    for (int c = MoveCategory::Normal; c < MoveCategory::Total; ++c) categories.push_back(c);
    return categories;
}

}  // namespace Move
