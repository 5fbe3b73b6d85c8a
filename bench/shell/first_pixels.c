/* Starts a program and prints the milliseconds until the screen first shows at least N
   pixels of one colour, then stops the program (SIGTERM) and waits for it.
   usage: first-pixels RRGGBB N TIMEOUT_MS -- program [args...] */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double now_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

static long count_colour(Display *d, Window root, int w, int h, unsigned long rgb) {
  XImage *img = XGetImage(d, root, 0, 0, w, h, AllPlanes, ZPixmap);
  if (!img) return 0;
  long n = 0;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++)
      if ((XGetPixel(img, x, y) & 0xffffff) == rgb) n++;
  XDestroyImage(img);
  return n;
}

int main(int argc, char **argv) {
  if (argc < 6) {
    fprintf(stderr, "usage: first-pixels RRGGBB N TIMEOUT_MS -- program [args...]\n");
    return 2;
  }
  unsigned long rgb = strtoul(argv[1], NULL, 16);
  long wanted = atol(argv[2]);
  double timeout = atof(argv[3]);
  Display *d = XOpenDisplay(NULL);
  if (!d) return 2;
  Window root = DefaultRootWindow(d);
  int w = DisplayWidth(d, DefaultScreen(d)), h = DisplayHeight(d, DefaultScreen(d));
  if (count_colour(d, root, w, h, rgb) >= wanted) {
    fprintf(stderr, "first-pixels: the colour is on screen before the start\n");
    return 2;
  }

  double start = now_ms();
  pid_t child = fork();
  if (child == 0) {
    execvp(argv[5], argv + 5);
    _exit(127);
  }
  double seen = -1;
  while (now_ms() - start < timeout) {
    if (count_colour(d, root, w, h, rgb) >= wanted) {
      seen = now_ms() - start;
      break;
    }
    if (waitpid(child, NULL, WNOHANG) == child) break;
  }
  kill(child, SIGTERM);
  waitpid(child, NULL, 0);
  XCloseDisplay(d);
  if (seen < 0) {
    fprintf(stderr, "first-pixels: not seen\n");
    return 1;
  }
  printf("%.1f\n", seen);
  return 0;
}
