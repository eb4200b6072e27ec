#include "shell/command.hpp"

#include <mutex>

namespace shell {

struct Responder::Slot {
    Deliver deliver;
    std::once_flag once;
    std::atomic<bool> answered{false};

    explicit Slot(Deliver d) : deliver(std::move(d)) {}

    // A call that nobody answered must not leave the page waiting for ever.
    ~Slot() {
        if (!answered.load() && deliver) {
            deliver(fail("the command ended without an answer"));
        }
    }
};

Responder::Responder(Deliver deliver) : m_slot(std::make_shared<Slot>(std::move(deliver))) {}

void Responder::answer(Result<Json> result) const {
    std::call_once(m_slot->once, [&] {
        m_slot->answered.store(true);
        if (m_slot->deliver) {
            m_slot->deliver(std::move(result));
        }
    });
}

bool Responder::answered() const { return m_slot->answered.load(); }

std::string encode_answer(const Result<Json>& result) noexcept {
    try {
        Json answer = result ? Json{{"ok", true}, {"value", *result}}
                             : Json{{"ok", false}, {"error", result.error()}};
        return to_json_text(answer);
    } catch (...) {
        // Only memory can run out here; the page still gets an answer.
        return R"({"ok":false,"error":"the answer could not be written"})";
    }
}

}  // namespace shell
