#include "remote/connection_permits.h"

namespace corvane::remote {

void Permit::release() {
    if (released.load(std::memory_order_acquire)) return;
    std::lock_guard lock(permits->mutex);
    if (!released.load(std::memory_order_relaxed)) give_back();
}

void Permit::give_back() {
    released.store(true, std::memory_order_release);
    if (--peer->second == 0) permits->byPeer.erase(peer);
    permits->order.erase(place);
}

bool Permit::start_routing() {
    std::lock_guard lock(permits->mutex);
    if (released.load(std::memory_order_relaxed)) return false;
    routing = true;
    return true;
}

void Permit::end_routing() {
    std::lock_guard lock(permits->mutex);
    routing = false;
}

void Permit::begin_send() {
    std::lock_guard lock(permits->mutex);
    ++permits->sending;
}

void Permit::end_send(bool all) {
    std::vector<std::function<void()>> wake;
    {
        std::lock_guard lock(permits->mutex);
        --permits->sending;
        if (all && !released.load(std::memory_order_relaxed)) give_back();
        // Each asks again: another send may still be under way, and it then waits for that one.
        wake.swap(permits->waiting);
    }
    for (auto& retry : wake) retry();
}

PermitAnswer take_permit(const std::shared_ptr<Permits>& permits, const IpAddress& peer, std::function<void()> close,
                         std::function<void()> retry, std::shared_ptr<Permit>& granted) {
    std::function<void()> make_room;
    auto permit = std::make_shared<Permit>(permits);
    {
        std::lock_guard lock(permits->mutex);
        // A refusal while an answer is going out waits for it: the permit it holds may be this peer's own,
        // given back the moment its last byte is sent. Few wait at once, and never for long.
        const auto refuse = [&] {
            if (permits->sending == 0 || permits->waiting.size() >= kPermits) return PermitAnswer::refused;
            permits->waiting.push_back(std::move(retry));
            return PermitAnswer::waiting;
        };
        auto [mine, added] = permits->byPeer.try_emplace(peer, 0);
        if (mine->second >= kPermitsPerPeer) return refuse();
        if (permits->order.size() >= kPermits) {
            Permit* room = nullptr;
            for (Permit* p : permits->order)
                if (!p->routing && p->peer->second > mine->second &&
                    (!room || p->peer->second > room->peer->second))
                    room = p;
            if (!room) {
                if (added) permits->byPeer.erase(mine);
                return refuse();
            }
            make_room = room->close;
            room->give_back();
        }
        ++mine->second;
        permit->released.store(false, std::memory_order_relaxed);
        permit->peer = mine;
        permit->close = std::move(close);
        permit->place = permits->order.insert(permits->order.end(), permit.get());
    }
    if (make_room) make_room();
    granted = std::move(permit);
    return PermitAnswer::granted;
}

}  // namespace corvane::remote
