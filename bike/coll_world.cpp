// The physics world: library start and end, world and contact group, checked step, error texts.
#include "bike/coll_world.h"

#include <stdarg.h>
#include <stdio.h>

#include <ode/ode.h>

#include "bike/coll_sphere.h"
#include "engine/core/util.h"
#include "platform/torv_log.h"
#include "terrain/dozer.h"

dWorldID g_ode_world;
dJointGroupID g_contact_group;
int g_tick;
int g_start_tick;
double g_tick_length = 1.0 / 128.0;

namespace {

// The library's texts are its own format strings; they are formatted here, then passed on only
// as arguments.
void format_text(char *buf, size_t size, const char *msg, va_list ap)
{
    if (!msg)
        msg = "";
    vsnprintf(buf, size, msg, ap);
}

void on_error(int num, const char *msg, va_list ap)
{
    char text[1024];
    format_text(text, sizeof text, msg, ap);
    // The state of the simulation is lost: the program ends as on any other fatal error.
    util_fatal("ODE Error %d: %s", num, text);
}

void on_debug(int num, const char *msg, va_list ap)
{
    char text[1024];
    format_text(text, sizeof text, msg, ap);
    util_fatal("ODE INTERNAL ERROR %d: %s", num, text);
}

void on_message(int num, const char *msg, va_list ap)
{
    char text[1024];
    format_text(text, sizeof text, msg, ap);
    torv_log("ODE Message %d: %s\n", num, text);
}

} // namespace

void coll_world_create(void)
{
    dSetErrorHandler(on_error);
    dSetDebugHandler(on_debug);
    dSetMessageHandler(on_message);
    dInitODE2(0);
    if (!dAllocateODEDataForThread(dAllocateMaskAll))
        util_fatal_out_of_memory();
    g_ode_world = dWorldCreate();
    dWorldSetGravity(g_ode_world, 0, COLL_WORLD_GRAVITY, 0);
    g_contact_group = dJointGroupCreate(0);
    // The terrain's earth-moving vehicle lives in this world and rolls on the sphere contacts.
    g_dozer_physics.world = g_ode_world;
    g_dozer_physics.step_length = g_tick_length;
    g_dozer_physics.sphere_contact = coll_add_sphere_contact_dir;
}

void coll_world_destroy(void)
{
    if (g_contact_group)
        dJointGroupDestroy(g_contact_group);
    if (g_ode_world)
        dWorldDestroy(g_ode_world);
    g_contact_group = 0;
    g_ode_world = 0;
    g_dozer_physics.world = nullptr;
    dCloseODE();
}

void coll_world_step(void)
{
    if (!dWorldStep(g_ode_world, g_tick_length))
        util_fatal_out_of_memory();
    dJointGroupEmpty(g_contact_group);
}
