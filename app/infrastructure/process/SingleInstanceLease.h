#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace ovelmere {

// Why the lease could not be taken safely: an errno and the sentence shown to the user.
struct LeaseError {
    int error = 0;
    std::string description{};
};

class SingleInstanceLease;

struct LeaseAttempt {
    std::unique_ptr<SingleInstanceLease> lease{};  // set when this process holds the lock
    std::optional<LeaseError> error{};             // set when locking failed for another reason
    bool heldElsewhere() const { return !lease && !error; }
};

struct LockFileLocation {
    std::filesystem::path path{};
    std::optional<LeaseError> error{};
};

// The exclusive advisory lock that makes this process the one running instance for the user.
// Closing the descriptor (destroying the lease, or the process ending) releases it, so a crash
// never leaves a stale lock behind.
class SingleInstanceLease {
public:
    ~SingleInstanceLease();
    SingleInstanceLease(const SingleInstanceLease&) = delete;
    SingleInstanceLease& operator=(const SingleInstanceLease&) = delete;

    // The lock file in the application data folder, which is created when missing.
    static LockFileLocation lockFilePath();
    // Takes the lock without waiting. The file must be a regular file of this user with one link.
    static LeaseAttempt acquire(const std::filesystem::path& lockFile);

    int descriptor() const { return m_descriptor; }

private:
    explicit SingleInstanceLease(int descriptor);
    int m_descriptor = -1;
};

}  // namespace ovelmere
