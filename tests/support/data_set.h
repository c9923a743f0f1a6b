#pragma once
// The default data set built into the build folder (the data_set target runs
// scripts/make_data.sh into VH_BUILD_DIR/data_set): tests that play with the
// real assets link its data/ into their working directory and copy its save/.

#include "engine/save.h"

#include <string>

namespace DataSet {

// The folder the data set was built into.
std::string root();

// Links root()/data as ./data and copies the files of root()/save into
// ./save (created when missing). False, with the reason in *why, when the
// data set has not been built.
bool install(std::string* why);

// install(), then loads the global store as start-up would: its assets and
// the saved characters of the first `slots` slots. The store was built in
// the folder before the data was there.
bool installAndLoad(std::string* why, int slots = SaveManager::CharacterSlots);

}  // namespace DataSet
