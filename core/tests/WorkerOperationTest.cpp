#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <variant>

#include "OperationBodyRunner.h"
#include "boundary/WorkerOperation.h"
#include "catalogue_worker/CatalogueWorker.h"

namespace ovelmere::core {
namespace {

std::unique_ptr<CatalogueWorker> startWorker()
{
    Expected<std::unique_ptr<CatalogueWorker>> worker = CatalogueWorker::start();
    if (!worker.ok())
        throw std::runtime_error(worker.error());
    return std::move(worker).value();
}

// The failure a worker-reply operation answers when its job comes back as `submit` makes it.
std::string failureText(CatalogueWorker& worker, std::function<int()> job)
{
    auto answer = testing::runBody(boundary::workerReplyOperation<int, int>(
        [&worker, job = std::move(job)] { return worker.submit<int>(job); }, [](int&& value) { return value; }));
    auto* failure = std::get_if<boundary::OperationFailure>(&answer);
    if (!failure)
        return "answered " + std::to_string(std::get<int>(answer));
    EXPECT_EQ(failure->code, 2);
    return failure->message;
}

TEST(WorkerOperation, AnswersTheValueAFaultsTextOrANamedUnavailableWorker)
{
    auto worker = startWorker();
    EXPECT_EQ(failureText(*worker, [] { return 7; }), "answered 7");
    EXPECT_EQ(failureText(*worker, []() -> int { throw std::runtime_error("disk went away"); }), "disk went away");

    worker->close();
    EXPECT_EQ(failureText(*worker, [] { return 1; }),
              "catalogue worker unavailable: " + std::string(kWorkerQueueClosed));
}

}  // namespace
}  // namespace ovelmere::core
