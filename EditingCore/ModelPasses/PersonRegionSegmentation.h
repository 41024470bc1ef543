#pragma once

#include <cstdint>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>

#include "EditingCore/ConversionModels/SemanticMaskIdentity.h"
#include "EditingCore/Image/FloatImage.h"
#include "EditingCore/ModelPasses/SkyRegionMask.h"

namespace Ort {
struct Session;
}

namespace ovelmere::platform {
class SerialQueue;
}

namespace ovelmere::editing {

// Divides one person into hair, body skin, facial skin and clothes with the selfie multiclass
// model ("MediaPipeSelfieMulticlass.onnx": input "input_29" [1, 256, 256, 3], output "Identity"
// [1, 256, 256, 6] of class scores) run on a square crop around the person. Region masks never
// leave the person's own instance mask.
class PersonRegionSegmentationService {
public:
    enum class ServiceError { modelUnavailable, badInput, badOutput, imageConversionFailed };
    static std::string description(ServiceError error);

    class Error : public std::runtime_error {
    public:
        explicit Error(ServiceError kind) : std::runtime_error(description(kind)), m_kind(kind) {}
        ServiceError kind() const { return m_kind; }

    private:
        ServiceError m_kind;
    };

    struct RegionEvidence {
        int64_t modelPixelCount = 0;
        double fractionOfPerson = 0;
        double meanWinningProbability = 0;
        bool accepted = false;
        bool operator==(const RegionEvidence&) const = default;
    };

    struct Analysis {
        std::map<PersonRegion, ByteMask> masks{};
        std::map<PersonRegion, RegionEvidence> evidence{};
        std::set<PersonRegion> availableRegions() const;
    };

    // The outcome of an analysis handed across threads: a value or the failure's text.
    struct Outcome {
        std::optional<Analysis> analysis{};
        std::optional<ServiceError> error{};
        std::string message{};  // the failure's text; empty on success
    };

    static constexpr const char* kResourceName = "MediaPipeSelfieMulticlass";
    static constexpr int kModelSide = 256;

    explicit PersonRegionSegmentationService(std::shared_ptr<Ort::Session> session);
    // Loads the model on the caller's thread; the load's failure text when it cannot.
    static std::shared_ptr<PersonRegionSegmentationService> make(const std::filesystem::path& modelsFolder,
                                                                 std::string* failure = nullptr);
    static bool isModelAvailable(const std::filesystem::path& modelsFolder);

    // The analysis on the caller's thread. personMask: the instance mask, same size as the
    // positive, inside at 128 and above; rotationDegrees: any multiple of 90. Masks come back at the
    // positive's size and orientation. Throws Error, or the model run's own failure.
    Analysis analyze(const FloatImage& positive, const ByteMask& personMask, int64_t rotationDegrees) const;

private:
    std::shared_ptr<Ort::Session> m_session;
};

// The process's one attempt to load the person-region model, and the serial queue every analysis
// runs on. The load is tried once; after a failure every analysis fails with modelUnavailable.
class PersonRegionRuntimeStore {
public:
    explicit PersonRegionRuntimeStore(std::filesystem::path modelsFolder);
    ~PersonRegionRuntimeStore();
    static PersonRegionRuntimeStore& shared();

    std::future<PersonRegionSegmentationService::Outcome> analyze(FloatImage positive, ByteMask personMask,
                                                                  int64_t rotationDegrees);
    bool attemptedLoad() const;

private:
    // Work queue only.
    const PersonRegionSegmentationService* runtime();

    const std::filesystem::path m_modelsFolder;
    mutable std::mutex m_lock;  // guards the two fields below for attemptedLoad()
    std::shared_ptr<PersonRegionSegmentationService> m_runtime{};
    bool m_attemptedLoad = false;
    std::unique_ptr<platform::SerialQueue> m_queue;
};

}  // namespace ovelmere::editing
