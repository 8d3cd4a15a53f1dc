#include "shell/VirtualRun.h"

#include "global/Global_Data.h"

namespace {

ShareMouseCommon::Names unusedNames(const std::string& name)
{
    ShareMouseCommon::Names names;
    names.block = name + "-unused";
    names.mutex = name + "-unused-mutex";
    names.pipe = name + "-unused";
    return names;
}

} // namespace

VirtualRun::VirtualRun(const Options& options) : options_(options), common_(unusedNames(options.name)) {}

VirtualRun::~VirtualRun()
{
    if (core_ && !shutDown_) {
        core_->SetObserver(nullptr);
        Shutdown();
    }
}

std::unique_ptr<ControllerLink> VirtualRun::SimulatedBoard(std::shared_ptr<qr7sim::SimBoard> board)
{
    return std::make_unique<SimDirectLink>(std::move(board), clock_);
}

ControllerCore& VirtualRun::Build(std::unique_ptr<ControllerLink> link)
{
    ControllerCore::Environment env;
    env.clock = &clock_;
    env.common = &common_;
    env.settingsPath = options_.settingsPath;
    env.saveSettings = false;
    env.calibrateWhenMissing = options_.calibrateWhenMissing;
    env.display = [] { return qr7::DisplayInfo(); };
    env.link = std::move(link);
    start_ = clock_.tickMs();
    core_ = std::make_unique<ControllerCore>(std::move(env), frontEnd_);
    // No program is started; messages stay the global data's lines on standard error.
    core_->global().setLauncher([](const std::string&, const std::vector<std::string>&) {});
    return *core_;
}

void VirtualRun::RunUntil(uint32_t ms, const std::function<bool()>& keepGoing)
{
    core_->RunVirtualUntil(clock_, start_ + ms, keepGoing);
}

void VirtualRun::Shutdown()
{
    if (!core_ || shutDown_) return;
    shutDown_ = true;
    core_->Shutdown();
    // Whoever watched the run may be gone before the run is.
    core_->SetObserver(nullptr);
}
