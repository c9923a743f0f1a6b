#pragma once
// The character model's vocabulary: move slots, move categories and the
// body-part groups a skeleton is drawn in. The tables are constant-initialised
// arrays of literals, so they can be read by code that runs before main
// (the asset store reads move categories while the globals are built).

#include <vector>

namespace Move {
enum {
    Crouch, Stand, WalkForwards, WalkBackwards, Jump, JumpForwards, JumpBackwards,
    StandBlock, CrouchBlock, CrouchCombo, StandCombo, JumpCombo, KnockDown, GetUp,
    TagIn, TagOut, Taunt,
    Custom00, Custom01, Custom02, Custom03, Custom04, Custom05, Custom06, Custom07,
    Custom08, Custom09, Custom10, Custom11, Custom12, Custom13, Custom14, Custom15,
    Custom16, Custom17, Custom18, Custom19, Custom20, Custom21, Custom22, Custom23,
    Custom24,
    Total
};

inline constexpr const char* String[] = {
    "Crouch", "Stand", "WalkForwards", "WalkBackwards", "Jump", "JumpForwards", "JumpBackwards",
    "StandBlock", "CrouchBlock", "CrouchCombo", "StandCombo", "JumpCombo", "KnockDown", "GetUp",
    "TagIn", "TagOut", "Taunt",
    "Custom00", "Custom01", "Custom02", "Custom03", "Custom04", "Custom05", "Custom06", "Custom07",
    "Custom08", "Custom09", "Custom10", "Custom11", "Custom12", "Custom13", "Custom14", "Custom15",
    "Custom16", "Custom17", "Custom18", "Custom19", "Custom20", "Custom21", "Custom22", "Custom23",
    "Custom24",
    "Total",
};
static_assert(sizeof(String) / sizeof(String[0]) == Total + 1, "one name per move slot and Total");

// The move categories a move placed in that slot may have, ascending.
std::vector<int> getValidCategories(int slot);
}  // namespace Move

namespace MoveCategory {
enum {
    // 0..16 repeat the fixed move slots.
    Normal = 17, CommandNormal, Special, Super, Grab, AirNormal, AirCommandNormal, AirSpecial,
    AirSuper, AirGrab,
    Total
};

inline constexpr const char* String[] = {
    "Crouch", "Stand", "WalkForwards", "WalkBackwards", "Jump", "JumpForwards", "JumpBackwards",
    "StandBlock", "CrouchBlock", "CrouchCombo", "StandCombo", "JumpCombo", "KnockDown", "GetUp",
    "TagIn", "TagOut", "Taunt",
    "Normal", "CommandNormal", "Special", "Super", "Grab", "AirNormal", "AirCommandNormal",
    "AirSpecial", "AirSuper", "AirGrab",
    "Total",
};
static_assert(sizeof(String) / sizeof(String[0]) == Total + 1, "one name per category and Total");
}  // namespace MoveCategory

namespace SkeletonDrawOrder {
enum { LegLeft, LegRight, ArmLeft, ArmRight, Body, Head, Total };

inline constexpr const char* String[] = {
    "Leg Left", "Leg Right", "Arm Left", "Arm Right", "Body", "Head", "Total",
};
}  // namespace SkeletonDrawOrder
