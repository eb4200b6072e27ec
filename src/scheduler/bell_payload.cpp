/*
 * Copies the bell payload field by field into a JSON object; the assignments follow the fixed
 * order of the keys.
 */
#include "scheduler/bell_payload.hpp"

namespace scheduler {

shell::Json to_json(const BellPayload& payload) {
    shell::Json json = shell::Json::object();
    json["bell_type"] = payload.bell_type;
    json["sound_file"] = payload.sound_file;
    json["volume"] = payload.volume;
    json["duration"] = payload.duration;
    json["music_broadcast"] = payload.music_broadcast;
    return json;
}

}  // namespace scheduler
