/* The built-in camera mod's console code. The camera bridge of the front end hands it the look
   input and the camera's orbit (or the first-person view angles) through mod events with small
   records in console RAM; this code turns them into a new yaw and elevation (or yaw and pitch)
   and writes its answer back into the record.

   Only five functions exist in the image, in this order: the game-ready handler, the settings
   load and the three record handlers. Everything else is forced inline, so that the symbol file
   lists exactly those five. No function is exported: the handlers are reached through the
   callbacks the symbol file binds to the bridge's events. */

typedef unsigned int u32;
typedef float f32;

#define INLINE static inline __attribute__((always_inline))
#define HANDLER static __attribute__((used, noinline))

/* Imports from the runtime ("*"), in the order the symbol file lists them. */
void quorix_claim_analogue_camera(void);
void quorix_enable_mouse_look(void);
void quorix_enable_first_person_look(void);
double mivora_get_config_double(const char* option);
int mivora_get_config_u32(const char* option);
void quorix_set_camera_smoothing(u32 percent);

#define PI_F 3.14159265f
#define TWO_PI_F 6.28318531f
#define RATE_LIMIT 8.0f       /* radians per second, for the stick and the mouse together */
#define MIN_SPEED 0.0001f     /* slower than this counts as stopped */
#define GLIDE_SECONDS 0.25f   /* time constant of the glide at full momentum */

/* Records written by the bridge; every one starts with its version and size. */
struct CameraUpdate {
    u32 version;
    u32 size;
    f32 time_step;
    f32 look_x;
    f32 look_y;
    u32 recenter;
    u32 reset;
    f32 yaw;
    f32 elevation;
    f32 distance;
    u32 answered;
    f32 answer_yaw;
    f32 answer_elevation;
    f32 answer_distance;
};

struct MouseLook {
    u32 version;
    u32 size;
    f32 delta_x;
    f32 delta_y;
};

struct FirstPerson {
    u32 version;
    u32 size;
    f32 time_step;
    f32 look_x;
    f32 look_y;
    u32 recenter;
    u32 reset;
    f32 yaw;
    f32 pitch;
    u32 answered;
    f32 answer_yaw;
    f32 answer_pitch;
};

_Static_assert(sizeof(struct CameraUpdate) == 56, "camera-update record");
_Static_assert(sizeof(struct MouseLook) == 16, "mouse-look record");
_Static_assert(sizeof(struct FirstPerson) == 48, "first-person record");

enum { ORBIT_YAW, ORBIT_PITCH, FP_YAW, FP_PITCH, MOUSE_YAW, MOUSE_PITCH, VELOCITY_COUNT };

/* All state is zero when the mod is placed (it lives in the zero-filled part of the image). */
static struct {
    u32 initialised;
    f32 mouse_x;
    f32 mouse_y;
    f32 last_elevation;
    f32 velocity[VELOCITY_COUNT];
    f32 sensitivity;
    f32 deadzone;
    f32 response;
    f32 momentum;
    u32 invert_x;
    u32 invert_y;
} state;

INLINE f32 absf(f32 v) { return __builtin_fabsf(v); }

INLINE f32 clampf(f32 v, f32 lo, f32 hi) {
    if (v < lo) return lo;
    if (v > hi) return hi;
    return v;
}

INLINE void stop_all(void) {
    for (int i = 0; i < VELOCITY_COUNT; i++) state.velocity[i] = 0.0f;
}

/* A time step outside [0.001, 0.1] s (a NaN included) is held to the nearest end. */
INLINE f32 clamp_step(f32 step) {
    if (!(step >= 0.001f)) return 0.001f;
    if (step > 0.1f) return 0.1f;
    return step;
}

/* How much of the way to the target a released stick or the mouse moves per update: all of it
   without momentum, else a glide with a time constant of 0.25 s at full momentum. */
INLINE f32 glide_factor(f32 step) {
    const f32 m = state.momentum;
    if (m == 0.0f) return 1.0f;
    return step / (GLIDE_SECONDS * m + step);
}

/* Moves one velocity towards its target rate. A reversal starts from rest instead of braking
   through zero, and a crawl below MIN_SPEED stops. */
INLINE void update_velocity(int channel, f32 rate, f32 factor) {
    const f32 v = state.velocity[channel];
    const f32 base = (v * rate < 0.0f) ? 0.0f : v;
    f32 next = base + (rate - base) * factor;
    if (!(next <= -MIN_SPEED || next >= MIN_SPEED)) next = 0.0f;
    state.velocity[channel] = next;
}

INLINE void stick_channel(int channel, f32 input, f32 step) {
    const f32 dz = state.deadzone;
    const f32 magnitude = absf(input);
    f32 shaped = 0.0f;
    if (magnitude > dz) {
        shaped = (magnitude - dz) / (1.0f - dz);
        if (input < 0.0f) shaped = -shaped;
    }
    const f32 rate = shaped * state.sensitivity;
    f32 factor;
    if (rate != 0.0f) {
        factor = clampf(step * state.response, 0.0f, 1.0f);
    } else {
        factor = glide_factor(step);
    }
    update_velocity(channel, rate, factor);
}

/* The mouse delta is already in radians; it is not scaled by the camera speed option. */
INLINE void mouse_channel(int channel, f32 delta, f32 step) {
    update_velocity(channel, clampf(delta / step, -RATE_LIMIT, RATE_LIMIT), glide_factor(step));
}

/* The angle an update turns by, at most 8 radians per second either way. */
INLINE f32 turn(f32 stick_velocity, f32 mouse_velocity, f32 step) {
    const f32 limit = RATE_LIMIT * step;
    return clampf(step * (stick_velocity + mouse_velocity), -limit, limit);
}

INLINE f32 yaw_sign(void) { return state.invert_x ? 1.0f : -1.0f; }
INLINE f32 pitch_sign(void) { return state.invert_y ? -1.0f : 1.0f; }

INLINE void drop_mouse(void) {
    state.mouse_x = 0.0f;
    state.mouse_y = 0.0f;
}

HANDLER void camera_game_ready(struct CameraUpdate* unused);
HANDLER void camera_load_settings(void);

/* The game is about to start: begin from rest and take over the analogue camera. */
HANDLER void camera_game_ready(struct CameraUpdate* unused) {
    (void)unused;
    camera_load_settings();
    state.initialised = 0;
    drop_mouse();
    stop_all();
    quorix_claim_analogue_camera();
    quorix_enable_mouse_look();
    quorix_enable_first_person_look();
}

/* Reads the six options on every event, so that a change made during play applies at the
   next frame; a changed option never carries motion over. */
HANDLER void camera_load_settings(void) {
    const f32 sensitivity = (f32)mivora_get_config_double("sensitivity");
    const f32 deadzone = (f32)mivora_get_config_double("deadzone");
    const f32 response = (f32)mivora_get_config_double("response");
    f32 momentum = (f32)mivora_get_config_double("momentum") / 100.0f;
    const u32 invert_y = mivora_get_config_u32("invert_y") != 0;
    const u32 invert_x = mivora_get_config_u32("invert_x") != 0;
    /* A NaN momentum counts as none, like any value below the range. */
    if (!(momentum > 0.0f)) momentum = 0.0f;
    if (momentum > 1.0f) momentum = 1.0f;

    if (sensitivity != state.sensitivity || deadzone != state.deadzone || response != state.response ||
        momentum != state.momentum || invert_x != state.invert_x || invert_y != state.invert_y) {
        stop_all();
    }
    state.sensitivity = sensitivity;
    state.deadzone = deadzone;
    state.response = response;
    state.momentum = momentum;
    state.invert_x = invert_x;
    state.invert_y = invert_y;
    /* The game's own smoothing follows the momentum: 0 removes it, 100 keeps all of it. */
    quorix_set_camera_smoothing((u32)(int)(momentum * 100.0f + 0.5f));
}

/* Mouse deltas add up until the next camera answer consumes them. */
HANDLER void camera_mouse_look(struct MouseLook* record) {
    if (record->version != 1 || record->size != sizeof(struct MouseLook)) return;
    state.mouse_x += record->delta_x;
    state.mouse_y += record->delta_y;
}

/* The orbit around the player: a new yaw and elevation; the distance stays the bridge's. */
HANDLER void camera_update(struct CameraUpdate* record) {
    if (record->version != 1 || record->size != sizeof(struct CameraUpdate)) return;
    camera_load_settings();
    if (!state.initialised || record->reset || record->recenter) {
        state.initialised = 1;
        stop_all();
    }
    const f32 elevation = record->elevation;
    /* The bridge's obstacle search steepened or moved the orbit: vertical motion restarts. */
    if (absf(elevation - state.last_elevation) > 0.001f) {
        state.velocity[ORBIT_PITCH] = 0.0f;
        state.velocity[MOUSE_PITCH] = 0.0f;
    }
    state.last_elevation = elevation;

    if (record->recenter) {
        /* The bridge has already put the recentred direction into the record's yaw. */
        record->answer_yaw = record->yaw;
        record->answer_elevation = elevation;
        record->answer_distance = record->distance;
        drop_mouse();
        record->answered = 1;
        return;
    }

    const f32 step = clamp_step(record->time_step);
    stick_channel(ORBIT_YAW, record->look_x, step);
    mouse_channel(MOUSE_YAW, state.mouse_x, step);
    stick_channel(ORBIT_PITCH, record->look_y, step);
    mouse_channel(MOUSE_PITCH, state.mouse_y, step);

    f32 yaw = record->yaw + yaw_sign() * turn(state.velocity[ORBIT_YAW], state.velocity[MOUSE_YAW], step);
    if (yaw > PI_F) yaw -= TWO_PI_F;
    if (yaw < -PI_F) yaw += TWO_PI_F;

    f32 next_elevation =
        elevation + pitch_sign() * turn(state.velocity[ORBIT_PITCH], state.velocity[MOUSE_PITCH], step);
    next_elevation = clampf(next_elevation, -0.3f, 1.1f);
    state.last_elevation = next_elevation;

    drop_mouse();
    record->answered = 1;
    record->answer_yaw = yaw;
    record->answer_elevation = next_elevation;
    record->answer_distance = record->distance;
}

/* First-person look: a new yaw and pitch from the record's own angles (the bridge wraps the
   yaw); no angles are kept here between frames. */
HANDLER void camera_first_person(struct FirstPerson* record) {
    if (record->version != 1 || record->size != sizeof(struct FirstPerson)) return;
    camera_load_settings();
    if (record->reset || record->recenter) stop_all();

    if (record->recenter) {
        record->answer_yaw = record->yaw;
        record->answer_pitch = record->pitch;
        drop_mouse();
        record->answered = 1;
        return;
    }

    const f32 step = clamp_step(record->time_step);
    stick_channel(FP_YAW, record->look_x, step);
    mouse_channel(MOUSE_YAW, state.mouse_x, step);
    stick_channel(FP_PITCH, record->look_y, step);
    mouse_channel(MOUSE_PITCH, state.mouse_y, step);

    record->answer_yaw = record->yaw + yaw_sign() * turn(state.velocity[FP_YAW], state.velocity[MOUSE_YAW], step);
    const f32 pitch = record->pitch + pitch_sign() * turn(state.velocity[FP_PITCH], state.velocity[MOUSE_PITCH], step);
    record->answer_pitch = clampf(pitch, -1.0f, 1.0f);

    drop_mouse();
    record->answered = 1;
}
