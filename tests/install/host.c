/* The smallest host: links libnorvabank.so as an installed library and calls it through the C
   interface. A thread without Init gets a failure text from every call; Init without a text is
   refused. Exit code 0 when the library answered so. */
#include <stdio.h>
#include <string.h>

#include <norvabank.h>

int main(void) {
    char err[256];
    char* out = NULL;
    int problems = 0;

    err[0] = '\0';
    if (Init(NULL, NULL, 0, 0, err, (int)sizeof err) != 1 || err[0] == '\0') {
        fprintf(stderr, "Init without a text was not refused\n");
        ++problems;
    }
    err[0] = '\0';
    if (Request("TRSCOD=X", "<KPXDATA/>", &out, err, (int)sizeof err) != 1 || err[0] == '\0' || out != NULL) {
        fprintf(stderr, "Request before Init was not refused\n");
        ++problems;
    }
    FreeBuffer(out);
    Release();
    if (problems == 0) printf("norvabank answered through its installed interface\n");
    return problems == 0 ? 0 : 1;
}
