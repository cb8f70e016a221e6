/* The checks of the C hosts: each failing condition is reported with its place and counted; the host's
 * main answers 1 when any failed. */
#ifndef CHARTENGINE_TESTS_HOST_CHECK_H
#define CHARTENGINE_TESTS_HOST_CHECK_H

#include <stdio.h>

/* Being static in a header, both counters exist separately in each source file that includes it,
   so main sees only failures counted in its own file. */
static int g_failures = 0;
/* Raised before the condition is tested: three checks with one failing leave 3 here and 1 in
   g_failures. */
static int g_checks = 0;

/* A failure doesn't stop the run, so code after it can't rely on cond. The message arguments, a
   printf format first, are evaluated only on failure; do/while (0) keeps the macro one statement
   under an unbraced if/else. */
#define CHECK(cond, ...)                                                                                            \
    do {                                                                                                            \
        ++g_checks;                                                                                                 \
        if (!(cond)) {                                                                                              \
            ++g_failures;                                                                                           \
            fprintf(stderr, "%s:%d: ", __FILE__, __LINE__);                                                        \
            fprintf(stderr, __VA_ARGS__);                                                                           \
            fputc('\n', stderr);                                                                                    \
        }                                                                                                           \
    } while (0)

#endif
