#pragma once

#include <cstdint>
#include <string>

#include <unistd.h>

#include "app/metadata/OwnedChild.h"

namespace ovelmere {

// One running worker and the application's end of its socket. Belongs to one read at a
// time, or to the pool while idle, or to the closing queue once retired.
struct Reader {
    Reader(std::string path, pid_t pid, int socketEnd) : workerPath(std::move(path)), child(pid), socket(socketEnd) {}
    ~Reader()
    {
        if (socket >= 0)
            ::close(socket);
    }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    void closeSocket()
    {
        if (socket >= 0)
            ::close(socket);
        socket = -1;
    }

    const std::string workerPath;
    OwnedChild child;
    int socket = -1;
    int64_t photosServed = 0;
    uint64_t nextSequence = 0;
    double idleSince = 0;
    bool childGivenToReaper = false;
};

}  // namespace ovelmere
