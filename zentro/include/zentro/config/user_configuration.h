// The user's renderer settings and their JSON file form ("zentro.json", under the key
// "configuration"). Plain data without a lock: edited on the graphics thread, handed to the
// render and present threads as copies.
#pragma once

#include <cstdint>
#include <iosfwd>

#include <nlohmann/json.hpp>

namespace Zentro {

struct UserConfiguration {
    enum class GraphicsAPI : int32_t { D3D12, Vulkan, Metal, Automatic };
    enum class Resolution : int32_t { Original, WindowIntegerScale, Manual };
    enum class Antialiasing : int32_t { None, MSAA2X, MSAA4X, MSAA8X };
    enum class Filtering : int32_t { Nearest, Linear, AntiAliasedPixelScaling };
    enum class AspectRatio : int32_t { Original, Expand, Manual };
    enum class Upscale2D : int32_t { Original, ScaledOnly, All };
    enum class RefreshRate : int32_t { Original, Display, Manual };
    enum class InternalColorFormat : int32_t { Standard, High, Automatic };
    enum class HardwareResolve : int32_t { Disabled, Enabled, Automatic };

    static constexpr int ResolutionMultiplierLimit = 32;

    GraphicsAPI graphicsAPI = GraphicsAPI::Automatic;
    Resolution resolution = Resolution::WindowIntegerScale;
    int displayBuffering = 0; // 1 asks for three swap-chain images, 0 for two
    Antialiasing antialiasing = Antialiasing::None;
    double resolutionMultiplier = 2.0; // used when resolution is Manual
    int downsampleMultiplier = 1;
    Filtering filtering = Filtering::AntiAliasedPixelScaling;
    AspectRatio aspectRatio = AspectRatio::Original;
    // 16/9 computed in single precision, widened: the file holds 1.7777777910232544.
    double aspectTarget = double(16.0f / 9.0f);
    AspectRatio extAspectRatio = AspectRatio::Original;
    double extAspectTarget = double(16.0f / 9.0f);
    Upscale2D upscale2D = Upscale2D::ScaledOnly;
    bool threePointFiltering = true;
    RefreshRate refreshRate = RefreshRate::Original;
    int refreshRateTarget = 60; // used when refreshRate is Manual
    InternalColorFormat internalColorFormat = InternalColorFormat::Automatic;
    HardwareResolve hardwareResolve = HardwareResolve::Automatic;
    bool idleWorkActive = true;
    bool developerMode = false;

    UserConfiguration() = default;

    // Clamps every field into its range; an unsupported graphics API becomes Automatic.
    void validate();
    // 2, 4 or 8 for the MSAA modes; 1 for None and for values outside the table.
    int msaaSampleCount() const;
    static int msaaSampleCount(Antialiasing antialiasing);
    // True for Vulkan and Automatic.
    static bool isGraphicsAPISupported(GraphicsAPI api);
    // Automatic becomes Vulkan; anything else is returned unchanged.
    static GraphicsAPI resolveGraphicsAPI(GraphicsAPI api);

    bool operator==(const UserConfiguration&) const = default;
};

// Unknown enumeration strings (or values that are not strings) read as the table's first value;
// values outside a table are written as its first string.
void to_json(nlohmann::json& j, const UserConfiguration::GraphicsAPI& v);
void from_json(const nlohmann::json& j, UserConfiguration::GraphicsAPI& v);
void to_json(nlohmann::json& j, const UserConfiguration::Resolution& v);
void from_json(const nlohmann::json& j, UserConfiguration::Resolution& v);
void to_json(nlohmann::json& j, const UserConfiguration::Antialiasing& v);
void from_json(const nlohmann::json& j, UserConfiguration::Antialiasing& v);
void to_json(nlohmann::json& j, const UserConfiguration::Filtering& v);
void from_json(const nlohmann::json& j, UserConfiguration::Filtering& v);
void to_json(nlohmann::json& j, const UserConfiguration::AspectRatio& v);
void from_json(const nlohmann::json& j, UserConfiguration::AspectRatio& v);
void to_json(nlohmann::json& j, const UserConfiguration::Upscale2D& v);
void from_json(const nlohmann::json& j, UserConfiguration::Upscale2D& v);
void to_json(nlohmann::json& j, const UserConfiguration::RefreshRate& v);
void from_json(const nlohmann::json& j, UserConfiguration::RefreshRate& v);
void to_json(nlohmann::json& j, const UserConfiguration::InternalColorFormat& v);
void from_json(const nlohmann::json& j, UserConfiguration::InternalColorFormat& v);
void to_json(nlohmann::json& j, const UserConfiguration::HardwareResolve& v);
void from_json(const nlohmann::json& j, UserConfiguration::HardwareResolve& v);

// One member per field under its key. Reading starts from the defaults and keeps a default for
// every missing key; a value of the wrong JSON kind throws the JSON library's type error.
void to_json(nlohmann::json& j, const UserConfiguration& c);
void from_json(const nlohmann::json& j, UserConfiguration& c);

struct ConfigurationJSON {
    // Writes {"configuration": {...}} with 4-space indentation, keys sorted, and a line end.
    // False only when the stream went bad.
    static bool write(const UserConfiguration& configuration, std::ostream& stream);
    // Reads one JSON value from the stream. On any JSON error prints "JSON parsing error: %s\n"
    // on stderr, resets the whole record to its defaults and returns false. Does not clamp:
    // callers validate afterwards.
    static bool read(UserConfiguration& configuration, std::istream& stream);
};

} // namespace Zentro
