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

std::string write_bell_payload(const BellPayload& payload) {
    // A stored path with bytes that are not UTF-8 must not stop a bell, so
    // such bytes become the replacement character instead of an exception;
    // the shell writes every emitted payload the same way.
    return shell::to_json_text(to_json(payload));
}

}  // namespace scheduler
