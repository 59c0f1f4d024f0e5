// tools/export/project.cpp: easting and northing in a projected system, by PROJ (no projection
// formulas of our own), and the UTM zone of a position
#include "tools/export/export.h"
#include <cctype>
#include <cmath>
#include <proj.h>

namespace tv::export_ {

projector::~projector()
{
    if (pj) proj_destroy(static_cast<PJ *>(pj));
    if (ctx) proj_context_destroy(static_cast<PJ_CONTEXT *>(ctx));
}

// PROJ's last error in a context, as text
static std::string projerror(PJ_CONTEXT *c)
{
    const char *s = proj_context_errno_string(c, proj_context_errno(c));
    return s ? s : "unknown error";
}

bool projector::open(const std::string &system, std::string &err)
{
    crs = system;
    PJ_CONTEXT *c = proj_context_create();
    ctx = c;
    if (!c) {
        err = "PROJ could not start";
        return false;
    }
    proj_log_level(c, PJ_LOG_NONE);        // its errors are reported here, once
    proj_context_set_enable_network(c, 0); // grids only from the disk
    PJ *target = proj_create(c, system.c_str());
    if (!target) {
        err = "--crs " + system + ": PROJ does not know this system (" + projerror(c) + ")";
        return false;
    }
    PJ_TYPE type = proj_get_type(target);
    const char *nm = proj_get_name(target);
    name = nm ? nm : system;
    const char *auth = proj_get_id_auth_name(target, 0), *code = proj_get_id_code(target, 0);
    column.clear();
    for (char ch : std::string(auth ? auth : "") + (code ? code : ""))
        if (std::isalnum(static_cast<unsigned char>(ch)))
            column += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (column.empty()) column = "crs";
    proj_destroy(target);
    if (type != PJ_TYPE_PROJECTED_CRS) {
        err = "--crs " + system + ": " + name +
              " is not a projected system (no easting and "
              "northing)";
        return false;
    }
    PJ *op = proj_create_crs_to_crs(c, "EPSG:4326", system.c_str(), nullptr);
    if (!op) {
        err = "--crs " + system + ": no transformation from WGS84 (" + projerror(c) + ")";
        return false;
    }
    // longitude, latitude in, easting, northing out, whatever the systems' axis order
    PJ *norm = proj_normalize_for_visualization(c, op);
    proj_destroy(op);
    if (!norm) {
        err = "--crs " + system + ": " + projerror(c);
        return false;
    }
    pj = norm;
    ballpark = proj_coordoperation_has_ballpark_transformation(c, norm) != 0;
    return true;
}

bool projector::forward(double lat, double lon, double &e, double &n) const
{
    PJ_COORD in = proj_coord(lon, lat, 0, 0);
    PJ_COORD out = proj_trans(static_cast<PJ *>(pj), PJ_FWD, in);
    e = out.xy.x, n = out.xy.y;
    return std::isfinite(e) && std::isfinite(n);
}

std::string utmzone(double lat, double lon)
{
    if (lat >= 84.0 || lat < -80.0) return "";
    int zone = static_cast<int>(std::floor((lon + 180.0) / 6.0)) + 1;
    if (zone > 60) zone = 60;
    if (zone < 1) zone = 1;
    // the grid's exceptions: south-west Norway, and Svalbard
    if (lat >= 56.0 && lat < 64.0 && lon >= 3.0 && lon < 12.0) zone = 32;
    if (lat >= 72.0) {
        if (lon >= 0.0 && lon < 9.0)
            zone = 31;
        else if (lon >= 9.0 && lon < 21.0)
            zone = 33;
        else if (lon >= 21.0 && lon < 33.0)
            zone = 35;
        else if (lon >= 33.0 && lon < 42.0)
            zone = 37;
    }
    return "EPSG:" + std::to_string((lat >= 0.0 ? 32600 : 32700) + zone);
}

} // namespace tv::export_
