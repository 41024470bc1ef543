/*
 * Checks that a gate runs coroutine bodies sharing a key one at a time while other keys proceed
 * alongside. Each body logs its entry and exit around a 20 ms timer wait, so the shared log shows
 * which bodies overlapped.
 */
#include "app/fileimport/unfinished/ControlAccessGate.h"

#include <memory>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QTimer>
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>
#include <qcoro/qcorotimer.h>

namespace ovelmere {
namespace {

using namespace std::chrono_literals;

class ControlAccess : public ::testing::Test {};

QCoro::Task<void> holdKey(ControlAccessGate& gate, ControlQueue key, std::vector<std::string>& order, std::string name)
{
    // A coroutine lambda reads its captures through the closure object, so this named local must
    // outlive the timer wait; a temporary could be gone on resumption.
    auto body = [&order, name]() -> QCoro::Task<int> {
        order.push_back(name + " in");
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(20ms);
        co_await timer;
        order.push_back(name + " out");
        co_return 0;
    };
    auto running = gate.withControlAccess(key, body);
    co_await std::move(running);
}

TEST_F(ControlAccess, RunsOneBodyPerKeyInArrivalOrder)
{
    ControlAccessGate gate;
    std::vector<std::string> order;
    auto a = holdKey(gate, ControlQueue::forRow(1), order, "a");
    auto b = holdKey(gate, ControlQueue::forRow(1), order, "b");
    auto c = holdKey(gate, ControlQueue::forRow(2), order, "c");
    auto d = holdKey(gate, ControlQueue::forRow(1), order, "d");
    QCoro::waitFor(std::move(a));
    QCoro::waitFor(std::move(b));
    QCoro::waitFor(std::move(c));
    QCoro::waitFor(std::move(d));
    // Keys 1 and 2 overlap, while b and d queue behind a. "c out" preceding "b in" means a's
    // release must not resume b on the spot.
    EXPECT_EQ(order, (std::vector<std::string>{"a in", "c in", "a out", "c out", "b in", "b out", "d in", "d out"}));
    EXPECT_FALSE(gate.isHeld(ControlQueue::forRow(1)));
}

TEST_F(ControlAccess, ABodyThatEndsAfterItsGateIsGoneReleasesNothing)
{
    auto gate = std::make_unique<ControlAccessGate>();
    std::vector<std::string> order;
    auto a = holdKey(*gate, ControlQueue::forRow(1), order, "a");
    // The body is suspended in its timer here, having logged only "a in"; it must still finish
    // without the gate.
    gate.reset();  // its owner went away while the body waits for its answer
    QCoro::waitFor(std::move(a));
    EXPECT_EQ(order, (std::vector<std::string>{"a in", "a out"}));
}

}  // namespace
}  // namespace ovelmere
