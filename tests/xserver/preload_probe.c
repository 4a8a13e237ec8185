/* SPDX-License-Identifier: MIT
   Copyright (c) 2026 The vozid5 developers */
/* A program without libX11 that says what the dynamic loader mapped into
   it: each mapped file whose name holds "vozid5", once, or "none".  The
   tests run it as it is and installed set-user-ID root. */
#include <stdio.h>
#include <string.h>

int main(void)
{
    FILE *maps = fopen("/proc/self/maps", "r");
    if (maps == NULL)
        return 1;
    char line[4096], last[4096] = "";
    int found = 0;
    while (fgets(line, sizeof line, maps) != NULL) {
        const char *path = strchr(line, '/');
        if (path == NULL || strstr(path, "vozid5") == NULL || strcmp(path, last) == 0)
            continue;
        snprintf(last, sizeof last, "%s", path);
        fputs(path, stdout);
        found = 1;
    }
    fclose(maps);
    if (!found)
        puts("none");
    return 0;
}
