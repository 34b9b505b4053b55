/* Stands in for an update installer: writes its arguments, one a line, to the file named by
   FAKE_INSTALLER_RECORD (written aside, then renamed, so a reader never sees half of it). */
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv) {
  const char* record = getenv("FAKE_INSTALLER_RECORD");
  if (record == NULL) return 2;
  char temp[4096];
  snprintf(temp, sizeof temp, "%s.part", record);
  FILE* f = fopen(temp, "w");
  if (f == NULL) return 3;
  for (int i = 1; i < argc; ++i) fprintf(f, "%s\n", argv[i]);
  fclose(f);
  return rename(temp, record) == 0 ? 0 : 4;
}
