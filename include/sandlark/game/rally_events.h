// What the rules saw in one frame, in the order they saw it: the one account of a match that
// statistics, reports, the Python module and the tests read.
#pragma once

enum class PointCause {
    landing,       // the ball struck the sand on the loser's half
    fourth_touch,  // the loser touched the ball a fourth time in a row
};

struct RallyEvent {
    enum class Kind { touch, landing, point };

    Kind kind = Kind::touch;
    bool left = false;   // touch: the side that touched; point: the side that scored
    float speed = 0.0f;  // touch and landing: the approach speed, metres per second
    float x = 0.0f;      // landing: where the ball struck the sand, metres
    PointCause cause = PointCause::landing;  // point

    static RallyEvent touch(bool left, float speed) { return {Kind::touch, left, speed}; }
    static RallyEvent landing(float x, float speed) { return {Kind::landing, false, speed, x}; }
    static RallyEvent point(bool left, PointCause cause) {
        return {Kind::point, left, 0.0f, 0.0f, cause};
    }
};

// "landing" or "fourth_touch", as reports and the Python module name the cause.
inline const char* name_of(PointCause cause) {
    return cause == PointCause::landing ? "landing" : "fourth_touch";
}
