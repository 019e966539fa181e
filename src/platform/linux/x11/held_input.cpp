#include "platform/linux/x11/held_input.hpp"

#include <algorithm>
#include <memory>

// Xlib last: its macros must not reach the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XI.h>
#include <X11/extensions/XInput.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>

namespace velto::platform::x11 {

HeldInput held_by_xtest(std::span<const InputDevice> devices, int client_pointer) {
    using Use = InputDevice::Use;
    const auto master = std::find_if(devices.begin(), devices.end(), [&](const InputDevice& d) {
        return d.id == client_pointer && d.use == Use::MasterPointer;
    });
    if (master == devices.end()) return {};
    const int keyboard = master->attachment;
    HeldInput held;
    for (const auto& device : devices) {
        if (!device.xtest) continue;
        if (device.use == Use::SlavePointer && device.attachment == master->id)
            held.buttons.insert(held.buttons.end(), device.buttons_down.begin(), device.buttons_down.end());
        else if (device.use == Use::SlaveKeyboard && device.attachment == keyboard)
            held.keys.insert(held.keys.end(), device.keys_down.begin(), device.keys_down.end());
    }
    return held;
}

namespace {

struct DeviceInfoFree {
    void operator()(XIDeviceInfo* info) const { XIFreeDeviceInfo(info); }
};
struct XFreeData {
    void operator()(unsigned char* data) const { XFree(data); }
};

// Opened through XInput 1, the one version that reports a slave keyboard's own keys.
class OpenedDevice {
public:
    OpenedDevice(Display* display, int id) : display_(display), device_(XOpenDevice(display, static_cast<XID>(id))) {}
    ~OpenedDevice() {
        if (device_ != nullptr) XCloseDevice(display_, device_);
    }
    OpenedDevice(const OpenedDevice&) = delete;
    OpenedDevice& operator=(const OpenedDevice&) = delete;
    XDevice* get() const { return device_; }

private:
    Display* display_;
    XDevice* device_;
};

InputDevice::Use use_of(int use) {
    switch (use) {
        case XIMasterPointer:
            return InputDevice::Use::MasterPointer;
        case XIMasterKeyboard:
            return InputDevice::Use::MasterKeyboard;
        case XISlavePointer:
            return InputDevice::Use::SlavePointer;
        case XISlaveKeyboard:
            return InputDevice::Use::SlaveKeyboard;
        default:
            return InputDevice::Use::Floating;
    }
}

// The server marks its XTest devices with this property (value 1); a real device has none.
bool is_xtest_device(Display* display, int id, Atom marker) {
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* raw = nullptr;
    if (XIGetProperty(display, id, marker, 0, 1, False, AnyPropertyType, &type, &format, &items, &after, &raw) !=
        Success)
        return false;
    std::unique_ptr<unsigned char, XFreeData> data(raw);
    return data && items >= 1 && format == 8 && data.get()[0] != 0;
}

std::vector<unsigned> buttons_down(const XIDeviceInfo& info) {
    std::vector<unsigned> down;
    for (int c = 0; c < info.num_classes; ++c) {
        if (info.classes[c]->type != XIButtonClass) continue;
        const auto* buttons = reinterpret_cast<const XIButtonClassInfo*>(info.classes[c]);
        for (int b = 1; b < buttons->state.mask_len * 8 && b <= buttons->num_buttons; ++b)
            if (XIMaskIsSet(buttons->state.mask, b)) down.push_back(static_cast<unsigned>(b));
    }
    return down;
}

std::vector<unsigned> keys_down(Display* display, int id) {
    std::vector<unsigned> down;
    OpenedDevice device(display, id);
    if (device.get() == nullptr) return down;
    XDeviceState* state = XQueryDeviceState(display, device.get());
    if (state == nullptr) return down;
    const XInputClass* input_class = state->data;
    for (int c = 0; c < state->num_classes; ++c) {
        if (input_class->c_class == KeyClass) {
            const auto* keys = reinterpret_cast<const XKeyState*>(input_class);
            for (unsigned code = 8; code < 256; ++code)
                if (keys->keys[code / 8] & (1u << (code % 8))) down.push_back(code);
        }
        input_class =
            reinterpret_cast<const XInputClass*>(reinterpret_cast<const char*>(input_class) + input_class->length);
    }
    XFreeDeviceState(state);
    return down;
}

// Every device with what it holds; the keys only of XTest keyboards (the only ones the choice reads).
std::vector<InputDevice> list_devices(Display* display) {
    int opcode = 0, event = 0, error = 0;
    if (!XQueryExtension(display, "XInputExtension", &opcode, &event, &error)) return {};
    int major = 2, minor = 0;
    if (XIQueryVersion(display, &major, &minor) != Success) return {};
    // Made by the server along with its XTest devices: without it, there are none.
    const Atom marker = XInternAtom(display, "XTEST Device", True);
    if (marker == None) return {};
    int count = 0;
    std::unique_ptr<XIDeviceInfo, DeviceInfoFree> infos(XIQueryDevice(display, XIAllDevices, &count));
    if (!infos) return {};
    std::vector<InputDevice> devices;
    for (int i = 0; i < count; ++i) {
        const XIDeviceInfo& info = infos.get()[i];
        InputDevice device;
        device.id = info.deviceid;
        device.use = use_of(info.use);
        device.attachment = info.attachment;
        const bool slave =
            device.use == InputDevice::Use::SlavePointer || device.use == InputDevice::Use::SlaveKeyboard;
        device.xtest = slave && is_xtest_device(display, info.deviceid, marker);
        device.buttons_down = buttons_down(info);
        if (device.xtest && device.use == InputDevice::Use::SlaveKeyboard)
            device.keys_down = keys_down(display, info.deviceid);
        devices.push_back(std::move(device));
    }
    return devices;
}

}  // namespace

Sentence<HeldInput> release_held_by_xtest(Connection& connection) {
    Display* display = connection.get();
    const auto devices = list_devices(display);
    if (devices.empty()) return HeldInput{};
    // The server gives a connection its master pointer at the first request that needs one (XTest input
    // among them); a pointer query makes it choose now, so that the master named is the one XTest uses.
    Window root = 0, child = 0;
    int x = 0, y = 0, window_x = 0, window_y = 0;
    unsigned mask = 0;
    XQueryPointer(display, connection.root(), &root, &child, &x, &y, &window_x, &window_y, &mask);
    int client_pointer = 0;
    if (!XIGetClientPointer(display, None, &client_pointer)) return HeldInput{};
    // A device unplugged while it was read answers with an error: what was read still stands.
    (void)connection.take_error();
    HeldInput held = held_by_xtest(devices, client_pointer);
    // XTest input from this connection goes through these very devices: releasing what they hold.
    for (unsigned key : held.keys) XTestFakeKeyEvent(display, key, False, CurrentTime);
    for (unsigned button : held.buttons) XTestFakeButtonEvent(display, button, False, CurrentTime);
    if (auto synced = connection.sync(); !synced) return std::unexpected(synced.error());
    return held;
}

}  // namespace velto::platform::x11
