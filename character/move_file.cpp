// The move file: one JSON object per move. Reading is lenient (a value is
// taken only when its JSON type is the expected one); writing gives compact
// text with sorted keys, so the same move always gives the same bytes.
#include "character/animation.h"
#include "engine/file_read.h"
#include "engine/file_write.h"
#include "engine/json_read.h"
#include "engine/printable.h"

#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>

using JsonRead::json;

namespace {

// The longest move file read, a hundred times the longest move we ship.
const std::size_t moveFileLimit = 1024 * 1024;

// A bare JSON integer, converted as the keyed readers convert one.
void intValue(const json& value, int& out) {
    // A float such as 2.5, a string, a boolean or null leaves out as it was.
    if (!value.is_number_integer()) return;
    // Both branches keep the low 32 bits and read them as signed: 4294967295 gives -1, 4294967296
    // gives 0, and -5 stays -5.
    if (value.is_number_unsigned())
        out = static_cast<int>(static_cast<std::uint32_t>(value.get<std::uint64_t>()));
    else
        out = static_cast<int>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(value.get<std::int64_t>())));
}

// A coordinate that is missing or not a number keeps the point's earlier value, so the caller's
// defaults survive.
void readPoint(const json& object, Vector2& point) {
    JsonRead::takeFloat(object, "x", point.x);
    JsonRead::takeFloat(object, "y", point.y);
}

// "Elements" of a list value are whatever the JSON library iterates: the items
// of an array, the values of an object in key order, nothing for null and the
// value itself for a number, string or boolean.
Frame readKeyFrame(const json& value) {
    // Every key absent from the element keeps the value a fresh Frame has.
    Frame frame;
    JsonRead::takeInt(value, "duration", frame.duration);
    JsonRead::takeBool(value, "cancel", frame.cancel);
    JsonRead::takeString(value, "sound", frame.sound);
    if (const json* impulse = JsonRead::member(value, "impulse")) readPoint(*impulse, frame.impulse);

    if (const json* joints = JsonRead::member(value, "joints")) {
        // Joints past the nineteenth are ignored; a shorter list leaves the remaining joints as
        // the fresh frame had them.
        int k = 0;
        for (const json& element : *joints) {
            if (k >= Skeleton::JointCount) break;
            // jointsPtr points at this frame's own skeleton, so the pose is written in place.
            readPoint(element, frame.skeleton.jointsPtr[k]);
            ++k;
        }
    }
    if (const json* order = JsonRead::member(value, "order")) {
        int k = 0;
        for (const json& element : *order) {
            // Six is the size of the skeleton's order array, one entry per body-part group.
            if (k >= 6) break;
            // Values outside 0..5 are kept as read; the drawing code draws nothing for such a
            // group.
            intValue(element, frame.skeleton.order[k]);
            ++k;
        }
    }
    if (const json* boxes = JsonRead::member(value, "hitBoxes")) {
        // Each element adds one box, whatever keys it has, so the number of boxes matches the
        // number of elements.
        for (const json& element : *boxes) {
            HitBox box;
            JsonRead::takeFloat(element, "x", box.x);
            JsonRead::takeFloat(element, "y", box.y);
            JsonRead::takeFloat(element, "w", box.w);
            JsonRead::takeFloat(element, "h", box.h);
            JsonRead::takeInt(element, "damage", box.damage);
            JsonRead::takeInt(element, "hitStun", box.hitStun);
            JsonRead::takeInt(element, "blockStun", box.blockStun);
            JsonRead::takeBool(element, "knockdown", box.knockdown);
            if (const json* force = JsonRead::member(element, "force")) readPoint(*force, box.force);
            frame.hitBoxes.push_back(box);
        }
    }
    // The same holds for hurt boxes: fields not given keep HurtBox's defaults.
    if (const json* boxes = JsonRead::member(value, "hurtBoxes")) {
        for (const json& element : *boxes) {
            HurtBox box;
            JsonRead::takeFloat(element, "x", box.x);
            JsonRead::takeFloat(element, "y", box.y);
            JsonRead::takeFloat(element, "w", box.w);
            JsonRead::takeFloat(element, "h", box.h);
            JsonRead::takeInt(element, "armour", box.armour);
            frame.hurtBoxes.push_back(box);
        }
    }
    return frame;
}

// Widening to double makes the library store the coordinates as floating-point numbers.
json point(const Vector2& p) {
    return json::object({{"x", static_cast<double>(p.x)}, {"y", static_cast<double>(p.y)}});
}

}  // namespace

// Returns false whenever readRegularFile does not report Read or the text is not JSON; keyFrames
// is then empty, while the other members keep their earlier values.
bool Animation::loadFromFile(std::filesystem::path path) {
    keyFrames.clear();
    try {
        std::string text;
        if (readRegularFile(path, text, moveFileLimit) != FileRead::Read) return false;
        const json document = JsonRead::parse(text);
        // The animation is reset to defaults only after the text parses, so a broken file leaves
        // category, flags and name as they were.
        if (document.is_discarded()) return false;

        *this = Animation();
        name = path.stem().u8string();

        std::string categoryText;
        // An unknown or absent category keeps the default from the reset; "AirSuper" gives 25,
        // "Stand" gives 1, and the loop stops before "Total".
        if (JsonRead::takeString(document, "category", categoryText)) {
            for (int c = 0; c < MoveCategory::Total; ++c)
                if (categoryText == MoveCategory::String[c]) {
                    category = c;
                    break;
                }
        }
        // Each category has its own key, as "fromAirGrab" sets from[26]; saveToFile writes the
        // same keys, and a missing one keeps its reset value.
        for (int c = 0; c < MoveCategory::Total; ++c) {
            const std::string key = std::string("from") + MoveCategory::String[c];
            JsonRead::takeBool(document, key.c_str(), from[c]);
        }
        JsonRead::takeString(document, "customFrom", customFrom);
        // Frames are appended in the order the list is iterated, one per element.
        if (const json* frames = JsonRead::member(document, "keyFrames"))
            for (const json& element : *frames) keyFrames.push_back(readKeyFrame(element));
        return true;
    } catch (const std::exception& e) {
        // Only running out of memory gets here; the move is then not loaded.
        keyFrames.clear();
        std::fprintf(stderr, "Could not read move file %s: %s\n", printable(path.string()).c_str(),
                     printable(e.what()).c_str());
        return false;
    }
}

// The whole document is built in memory before anything touches the disk; the method returns what
// writeFileAtomically returns.
bool Animation::saveToFile(std::filesystem::path path) const {
    std::string text;
    try {
        json document = json::object();
        // A category outside the table is written as the default one, which is
        // also what reading it back would give.
        const int c = (category >= 0 && category < MoveCategory::Total) ? category : int(MoveCategory::Normal);
        // For example, a category of 30 is saved as "Normal", which reads back as 17.
        document["category"] = MoveCategory::String[c];
        // False flags are written too, so every entry is set when the file is read back.
        for (int k = 0; k < MoveCategory::Total; ++k) document[std::string("from") + MoveCategory::String[k]] = from[k];
        document["customFrom"] = customFrom;

        json frames = json::array();
        for (const Frame& f : keyFrames) {
            json frame = json::object();
            frame["duration"] = f.duration;
            frame["cancel"] = f.cancel;
            frame["sound"] = f.sound;
            frame["impulse"] = point(f.impulse);
            json joints = json::array();
            // All nineteen joints are written, the same count the reader accepts, so the pose
            // reads back whole.
            for (int j = 0; j < Skeleton::JointCount; ++j) joints.push_back(point(f.skeleton.jointsPtr[j]));
            frame["joints"] = std::move(joints);
            json order = json::array();
            for (int k = 0; k < 6; ++k) order.push_back(f.skeleton.order[k]);
            frame["order"] = std::move(order);
            json hits = json::array();
            for (const HitBox& b : f.hitBoxes)
                hits.push_back(json::object({{"x", double(b.x)},
                                             {"y", double(b.y)},
                                             {"w", double(b.w)},
                                             {"h", double(b.h)},
                                             {"damage", b.damage},
                                             {"hitStun", b.hitStun},
                                             {"blockStun", b.blockStun},
                                             {"knockdown", b.knockdown},
                                             {"force", point(b.force)}}));
            // A frame without boxes still gets an empty list.
            frame["hitBoxes"] = std::move(hits);
            json hurts = json::array();
            for (const HurtBox& b : f.hurtBoxes)
                hurts.push_back(json::object(
                    {{"x", double(b.x)}, {"y", double(b.y)}, {"w", double(b.w)}, {"h", double(b.h)}, {"armour", b.armour}}));
            frame["hurtBoxes"] = std::move(hurts);
            frames.push_back(std::move(frame));
        }
        document["keyFrames"] = std::move(frames);
        text = JsonRead::write(document);
    } catch (const std::exception& e) {
        // On this path nothing is written, so the file on disk stays as it was.
        std::fprintf(stderr, "Could not write move file %s: %s\n", printable(path.string()).c_str(),
                     printable(e.what()).c_str());
        return false;
    }
    return writeFileAtomically(path, text);
}
