/* SPDX-License-Identifier: MIT
   Copyright (c) 2026 The vozid5 developers */
/* A C program mapping the module the way libX11 does: by path, with the
   entry point and the exported procedures looked up by name. */
#include <dlfcn.h>
#include <stdio.h>

typedef void *(*entry_proc)(const char *name);

int main(int argc, char **argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: %s MODULE [SYMBOL...]\n", argv[0]);
        return 2;
    }
    void *module = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (module == NULL) {
        fprintf(stderr, "%s\n", dlerror());
        return 1;
    }
    int status = 0;
    for (int i = 2; i < argc; i++)
        if (dlsym(module, argv[i]) == NULL) {
            fprintf(stderr, "no symbol %s\n", argv[i]);
            status = 1;
        }
    entry_proc entry = (entry_proc)dlsym(module, "_VavIzu5Ravize");
    if (entry == NULL || entry("C") != NULL || entry("zh_TW.BIG5") == NULL) {
        fprintf(stderr, "the entry point does not serve zh_TW.BIG5 alone\n");
        status = 1;
    }
    if (dlclose(module) != 0)
        status = 1;
    if (status == 0)
        printf("mapped, called and unmapped from C\n");
    return status;
}
