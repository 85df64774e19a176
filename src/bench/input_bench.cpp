// Input sampling at 1 kHz: one poll of the 18 actions with shaping plus the camera actions
// against a (virtual) game controller. The CPU share of one core at 1 kHz is reported as the
// counter "core_share_percent" (time per sample x 1000 per second).
#include <benchmark/benchmark.h>

#include <SDL2/SDL.h>

#include "quorix/input.h"

static void SampleInputAt1kHz(benchmark::State& state) {
    SDL_Init(SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS);
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    desc.name = "Quorix Bench Pad";
    const int index = SDL_JoystickAttachVirtualEx(&desc);
    SDL_GameController* pad = SDL_GameControllerOpen(index);
    SDL_Joystick* joystick = SDL_GameControllerGetJoystick(pad);
    SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_LEFTX, 20000);
    SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_LEFTY, -15000);
    SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_A, 1);
    SDL_GameControllerUpdate();
    quorix::input::set_stick_anti_deadzone(10);
    quorix::input::set_stick_curve(1.4f);
    for (auto _ : state) {
        const auto pad_state = quorix::input::poll(pad, false, true, false, true, nullptr);
        const auto camera = quorix::input::poll_camera(pad, false, true, false);
        benchmark::DoNotOptimize(pad_state);
        benchmark::DoNotOptimize(camera);
    }
    state.counters["core_share_percent"] =
        benchmark::Counter(static_cast<double>(state.iterations()) / 1e5,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    SDL_GameControllerClose(pad);
    SDL_Quit();
}
BENCHMARK(SampleInputAt1kHz);
