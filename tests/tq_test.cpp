// The jump-frame trampoline of the unit-test fixture.
#include "tq_test.h"

int tq_catch_raw(void (*fn)(void *), void *arg)
{
    dJMPENV;
    int ret;
    // If fn jumps, control returns here with ret nonzero, which skips fn but still pops the frame.
    JMPENV_PUSH(ret);
    if (ret == 0)
        fn(arg);
    JMPENV_POP;
    return ret;
}

void tq_spit(const std::string &path, const std::string &data)
{
    FILE *fp = fopen(path.c_str(), "wb");
    // A failed assert leaves only this helper; the calling test runs on.
    ASSERT_NE(fp, nullptr) << path;
    fwrite(data.data(), 1, data.size(), fp);
    fclose(fp);
}

std::string tq_slurp(const std::string &path)
{
    std::string s;
    FILE *fp = fopen(path.c_str(), "rb");
    // An unopenable file gives this marker, an empty one "".
    if (!fp)
        return "<missing>";
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, fp)) > 0)
        s.append(buf, n);
    fclose(fp);
    return s;
}
