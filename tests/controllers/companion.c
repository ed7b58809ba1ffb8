/* A shared library a controller library needs beside it, found through $ORIGIN: the test's
 * hostile_companion.so answers through it. */
float companion_target(float ball_x) {
    return ball_x + 0.3f;
}
