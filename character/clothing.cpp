/*
 * Loads one clothing layer from a folder, naming it after the folder and asking the asset store
 * for each slot's image.
 */
#include "character/clothing.h"
#include "engine/save.h"

bool Clothing::loadFromFile(std::filesystem::path folder) {
    // "data/clothing/shirt/" names the layer shirt, as "data/clothing/shirt" does.
    if (!folder.has_filename() && folder.has_parent_path()) folder = folder.parent_path();
    name = folder.stem().u8string();
    bool any = false;
    for (int k = 0; k < ClothingSlot::Total; ++k) {
        // A slot stays null when the store gives nothing for its file name.
        textures[k] = g::save.getTexture(folder / ClothingSlot::File[k]);
        any = any || textures[k] != nullptr;
    }
    return any;
}
