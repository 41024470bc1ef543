#pragma once

namespace ovelmere {

// Counts the vector-store writes under way in this process. A backup copies the store's files
// one after another, so it waits until none is under way. Main thread.
class VectorStoreWrites {
public:
    // Held across one write, from the call until its answer has arrived.
    class Scope {
    public:
        Scope() { ++s_active; }
        ~Scope() { --s_active; }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
    };

    static bool inProgress() { return s_active > 0; }

private:
    static inline int s_active = 0;
};

}  // namespace ovelmere
