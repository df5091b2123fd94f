// The module's hold on the simulator's PDK: the services holder and the plug-in with its four callbacks.
#include "host/lifecycle/pdk_link.h"

#include "platform/text.h"

#include <cwchar>

namespace vexlor::host {

// Returns null only when `Panels` gives no PDK service provider. Each of the four service pointers
// is queried on its own and may still be null; the accessors below then answer nullopt or false
// instead of calling through. The pointers are borrowed from the provider and never released here.
std::unique_ptr<PdkServices> PdkServices::obtain(const PanelsLink& panels) {
  auto* provider = static_cast<abi::IServiceProvider*>(panels.queryService(abi::kPdkServiceProvider));
  if (provider == nullptr) return nullptr;
  auto services = std::unique_ptr<PdkServices>(new PdkServices);
  services->events_ = static_cast<abi::IEventService*>(provider->QueryService(abi::kEventService));
  services->time_ = static_cast<abi::ISimTimeService*>(provider->QueryService(abi::kSimTimeService));
  services->user_ = static_cast<abi::IUserObjectService*>(provider->QueryService(abi::kUserObjectService));
  services->mouse_ = static_cast<abi::IMouseRectService*>(provider->QueryService(abi::kMouseRectService));
  return services;
}

std::optional<double> PdkServices::simTime() const {
  if (time_ == nullptr) return std::nullopt;
  return time_->GetSimTime();
}

std::optional<double> PdkServices::simRate() const {
  if (time_ == nullptr) return std::nullopt;
  return time_->GetSimRate();
}

std::optional<std::string> PdkServices::userObjectName() const {
  if (user_ == nullptr) return std::nullopt;
  const wchar_t* name = user_->GetName();
  if (name == nullptr) return std::nullopt;
  std::string out;
  // Names are short; anything past 255 characters is not a name we can show.
  for (std::size_t i = 0; i < 255 && name[i] != 0; ++i)
    out += name[i] < 0x80 ? static_cast<char>(name[i]) : '?';
  return out;
}

std::optional<std::uint32_t> PdkServices::userModeBits() const {
  if (user_ == nullptr) return std::nullopt;
  return user_->GetModeBits();
}

// Drops every event unless the `makingMacro` hook exists and returns true. The other hooks are
// each optional and are skipped when empty.
void MouseRectListener::MouseRectEvent(std::uint32_t rectId, std::uint32_t action) {
  if (!hooks_.makingMacro || !hooks_.makingMacro()) return;
  // None (0), moves and releases (10-13), leave (16) and count (17) are no clicks to record.
  if (action == 0 || (action >= 10 && action <= 13) || action == 16 || action == 17) return;
  // The display is cleared before the event is logged and then handed to the macro maker. For
  // example, action 1 goes through all three steps, while action 12 stops at the filter above.
  if (hooks_.clearDisplay) hooks_.clearDisplay();
  if (hooks_.log) hooks_.log(platform::formatText("Mouse Event = [rect x%X, action %d]", rectId, static_cast<int>(action)));
  if (hooks_.toMacroMaker) hooks_.toMacroMaker(rectId, action);
}

// Returns false when the simulator gave no mouse-rectangle service, so the caller can tell that no
// listener was registered.
bool PdkServices::registerMouseListener(abi::IMouseRectListener* listener) const {
  if (mouse_ == nullptr) return false;
  mouse_->RegisterListener(listener);
  return true;
}

void PdkServices::unregisterMouseListener(abi::IMouseRectListener* listener) const {
  if (mouse_ != nullptr) mouse_->UnregisterListener(listener);
}

// Adapts a std::function to the PDK callback interface. A null handler makes Invoke a no-op, which
// is how the one-second and custom-render callbacks do nothing.
class CustomPDKObjectsPlugin::Callback final : public abi::IPdkCallback {
 public:
  explicit Callback(std::function<void(std::uint32_t)> handler) : handler_(std::move(handler)) {}
  void Invoke(std::uint32_t message) override {
    if (handler_) handler_(message);
  }

 private:
  std::function<void(std::uint32_t)> handler_;
};

// The lambdas capture `this`, so the event service holds pointers into this object until the
// destructor unregisters them. `services_` is a reference, so the PdkServices must outlive the
// plug-in.
CustomPDKObjectsPlugin::CustomPDKObjectsPlugin(const PdkServices& services, Handlers handlers)
    : services_(services), handlers_(std::move(handlers)) {
  oneSecond_ = std::make_unique<Callback>(nullptr);
  frame_ = std::make_unique<Callback>([this](std::uint32_t) {
    if (handlers_.onFrame) handlers_.onFrame();
  });
  customRender_ = std::make_unique<Callback>(nullptr);
  message_ = std::make_unique<Callback>([this](std::uint32_t message) {
    if (message == abi::kLoadingComplete && handlers_.onLoadingComplete) handlers_.onLoadingComplete();
  });
  // Without an event service nothing is registered, and neither handler ever runs.
  if (auto* events = services_.events()) {
    events->RegisterCallback(abi::kOneSecondCallback, oneSecond_.get());
    events->RegisterCallback(abi::kFrameCallback, frame_.get());
    events->RegisterCallback(abi::kCustomRenderCallback, customRender_.get());
    events->RegisterCallback(abi::kMessageCallback, message_.get());
  }
}

// Unregisters the same four pointers in the body. The callbacks are still alive here, because the
// unique_ptr members are destroyed only after the body returns.
CustomPDKObjectsPlugin::~CustomPDKObjectsPlugin() {
  if (auto* events = services_.events()) {
    events->UnregisterCallback(abi::kOneSecondCallback, oneSecond_.get());
    events->UnregisterCallback(abi::kFrameCallback, frame_.get());
    events->UnregisterCallback(abi::kCustomRenderCallback, customRender_.get());
    events->UnregisterCallback(abi::kMessageCallback, message_.get());
  }
}

}  // namespace vexlor::host
