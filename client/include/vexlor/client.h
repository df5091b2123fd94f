/* libvexlor-client: read and write the offsets of a running VEXLOR5 module from another program. */
#ifndef VEXLOR_CLIENT_H
#define VEXLOR_CLIENT_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* One connection to the module. A handle is used by one thread at a time. */
typedef struct vexlor_client vexlor_client;

typedef enum vexlor_status {
  VEXLOR_OK = 0,
  VEXLOR_ERR_NO_SERVER = 1,   /* no VEXLOR5 server window is running for this user */
  VEXLOR_ERR_ACCESS = 2,      /* the server or its tables belong to another user */
  VEXLOR_ERR_MAPPING = 3,     /* the request mapping could not be created */
  VEXLOR_ERR_ATOM = 4,        /* the mapping's name could not be added as an atom */
  VEXLOR_ERR_QUEUE_FULL = 5,  /* the queued requests do not fit in the mapping; nothing was queued */
  VEXLOR_ERR_SEND = 6,        /* the message could not be delivered, or the server went away */
  VEXLOR_ERR_TIMEOUT = 7,     /* the server did not answer in time; the connection is closed */
  VEXLOR_ERR_REFUSED = 8,     /* the server answered 0: the request list was not accepted */
  VEXLOR_ERR_BAD_ARGUMENT = 9,
  VEXLOR_ERR_NO_MEMORY = 10,
  VEXLOR_ERR_NOT_SERVER = 11  /* something answers but does not identify as VEXLOR5 */
} vexlor_status;

/* Connects to the module's window ("VXLRMAIN", else "FS98MAIN") and creates the request mapping
   (or to the network server VEXLOR_SERVER names, see vexlor_open_net).
   A server that does not accept the connection within 5 seconds gives VEXLOR_ERR_TIMEOUT.
   On success *client holds a new handle; on failure it is set to NULL. */
vexlor_status vexlor_open(vexlor_client** client);
/* As vexlor_open, with the folder of the server endpoints given (several simulators, private folders). */
vexlor_status vexlor_open_in(const char* folder, vexlor_client** client);

/* Connects to a VEXLOR5 network server at host (an IPv4 address or a host name, which is looked
   up) and port, over TCP, or UDP when udp is non-zero. The other calls work as for a local
   connection; reads come from a mirror the server keeps current. A server that cannot be reached
   gives VEXLOR_ERR_NO_SERVER (or VEXLOR_ERR_TIMEOUT), with the reason in vexlor_last_error(NULL).

   vexlor_open and vexlor_open_in(NULL, ...) do this by themselves when the environment variable
   VEXLOR_SERVER is set (and not empty): it must then be a valid address as for
   vexlor_open_server, else they fail with VEXLOR_ERR_BAD_ARGUMENT and never fall back to the
   simulator on this machine. */
vexlor_status vexlor_open_net(const char* host, uint16_t port, int udp, vexlor_client** client);
/* As vexlor_open_net, with the server given as "tcp://HOST:PORT" or "udp://HOST:PORT" (the
   module serves port 8002 by default). Anything else (another scheme, no port, a path after it)
   gives VEXLOR_ERR_BAD_ARGUMENT, and vexlor_last_error(NULL) says what is wrong with it. */
vexlor_status vexlor_open_server(const char* address, vexlor_client** client);

/* Queues a read of size bytes at offset; the bytes are stored at destination by vexlor_process,
   which must still be valid then. */
vexlor_status vexlor_read(vexlor_client* client, uint32_t offset, uint32_t size, void* destination);
/* Queues a write; the bytes are copied now. */
vexlor_status vexlor_write(vexlor_client* client, uint32_t offset, uint32_t size, const void* source);
/* Sends the queued records as one request and waits for it. On VEXLOR_OK every queued read
   has been stored. The queue is empty afterwards whatever the outcome. */
vexlor_status vexlor_process(vexlor_client* client);
/* Drops the queue without sending it. */
void vexlor_discard(vexlor_client* client);

/* Ends the connection and releases the mapping. NULL is allowed. Nothing the handle used
   outlives it, nor the process if it ends without closing. */
void vexlor_close(vexlor_client* client);

/* A fixed text for a status. */
const char* vexlor_status_text(vexlor_status status);
/* Details of the last failure on this handle, naming the simulator it concerns, or "". With
   NULL: why the last vexlor_open* call of this thread failed. */
const char* vexlor_last_error(const vexlor_client* client);
/* Which simulator this handle talks to: "the module in FOLDER (process PID)" for one on this
   machine, "tcp://HOST:PORT" (with the address a host name resolved to) for a network server. */
const char* vexlor_server(const vexlor_client* client);

#ifdef __cplusplus
}
#endif

#endif /* VEXLOR_CLIENT_H */
