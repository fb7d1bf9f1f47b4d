// ov_phys's commands: save writes a "PHMT" file, info prints one as loaded
// with physics running (so its combine modes take effect), ray casts one ray
// at a static box, allocations reports the backend's live allocations while
// physics runs and after it is deleted; body prints a physical body's parts,
// cook makes a one-part body of a mesh ("MSHB"), as a hull or a triangle mesh.
#include "tools/phys/phys_tool.h"

#include <cstdio>
#include <cstdlib>

#include "engine/file/file.h"
#include "engine/mesh/mesh_base.h"
#include "engine/physics/phys_body.h"
#include "engine/physics/phys_mtrl.h"
#include "engine/physics/physics.h"
#include "engine/physics/physics_backend.h"
#include "engine/physics/physx.h"

namespace ovphys {

namespace {

using namespace OV;

// Indexed by a combine mode's number, so the order matters; Info masks the mode with 3 to stay
// within the four names.
const char* const ModeNames[] = {"average", "multiply", "min", "max"};

// The whole text has to be a number: "1.5" passes, while "1.5x" and an empty argument fail. v is
// written even on failure, so callers must check the result first.
bool Number(const std::string& text, float& v) {
  char* end = nullptr;
  v = std::strtof(text.c_str(), &end);
  return !text.empty() && end && !*end;
}

// Takes doubles alone, so whole numbers are passed through %.0f, not %d. fmt may use up to three
// values; text past 159 characters is cut off.
std::string Format(const char* fmt, double a, double b = 0, double c = 0) {
  char buf[160];
  std::snprintf(buf, sizeof buf, fmt, a, b, c);
  return buf;
}

std::string Text(const Vec& v) { return Format("%.5f %.5f %.5f", v.x, v.y, v.z); }

int Save(const std::vector<std::string>& args, std::string& out, std::string& error) {
  // The counts include the command itself: 2 is "save" and a path, 10 adds the eight values.
  if (args.size() != 2 && args.size() != 10) {
    error = "save takes a path and either no values or all eight";
    return 2;
  }
  PhysMtrlFile m;
  if (args.size() == 10) {
    float v[8];
    for (int i = 0; i < 8; i++)
      if (!Number(args[size_t(i + 2)], v[i])) {
        error = "not a number: " + args[size_t(i + 2)];
        return 2;
      }
    m.bounciness = v[0], m.friction_static = v[1], m.friction_dynamic = v[2];
    m.density = v[3], m.damping = v[4], m.adamping = v[5];
    // The modes are parsed as floats like the rest and cut to whole numbers here, so 2.7 gives
    // mode 2.
    m.bounciness_mode = uint8_t(v[6]), m.friction_mode = uint8_t(v[7]);
  }
  File f;
  // flush is part of the test, so a write that fails only when the buffer is emptied still counts
  // as a failure.
  if (!f.openWrite(Str(args[1].c_str())) || !SavePhysMtrl(f, m) || !f.flush()) {
    error = args[1] + ": cannot write";
    return 1;
  }
  out = "saved " + args[1] + "\n";
  return 0;
}

int Info(const std::vector<std::string>& args, std::string& out, std::string& error) {
  if (args.size() != 2) {
    error = "info takes one path";
    return 2;
  }
  Physics.create(true);
  int status = 0;
  {
    // The inner block ends the material's life before Physics.del(), so it is never destroyed
    // after the backend it belongs to. Failure sets status instead of returning, so physics is
    // still shut down.
    PhysMtrl m;
    if (!m.load(Str(args[1].c_str()))) {
      error = args[1] + ": not a material file";
      status = 1;
    } else {
      out = Format("bounciness %.5f\nfriction static %.5f dynamic %.5f\n", m.bounciness, m.friction_static,
                   m.friction_dynamic) +
            Format("density %.5f\ndamping %.5f angular %.5f\n", m.density(), m.damping(), m.adamping()) +
            "combine bounciness " + ModeNames[m.material->restitution_combine & 3] + " friction " +
            ModeNames[m.material->friction_combine & 3] + "\n";
    }
  }
  Physics.del();
  return status;
}

// The twelve numbers are four triples: v[0] to v[2] the centre, then the half size, the start and
// the move. All are checked before physics starts, so a bad one needs no cleanup.
int Ray(const std::vector<std::string>& args, std::string& out, std::string& error) {
  float v[12];
  if (args.size() != 13) {
    error = "ray takes twelve numbers";
    return 2;
  }
  for (int i = 0; i < 12; i++)
    if (!Number(args[size_t(i + 1)], v[i])) {
      error = "not a number: " + args[size_t(i + 1)];
      return 2;
    }
  Physics.create(true);
  // The scene is changed under the write lock, which is released before the ray is cast.
  Physics.lock.enterWrite();
  PhysFilterData group;
  PhysActor* box = phys_backend::AddBox(Physx.scene, Vec(v[3], v[4], v[5]), Matrix(Matrix3Identity, Vec(v[0], v[1], v[2])),
                                        0, group, 1);
  Physics.lock.leaveWrite();
  int status = 0;
  if (!box) {
    error = "the box was refused";
    status = 1;
  } else {
    PhysHit hit;
    // The move gives both direction and length. hit is read only when the cast reports a hit.
    if (PhysicsClass::ray(Vec(v[6], v[7], v[8]), Vec(v[9], v[10], v[11]), &hit, 1))
      out = Format("hit frac %.5f dist %.5f", hit.frac, hit.dist) + " pos " + Text(hit.pos) + " nrm " +
            Text(hit.nrm) + "\n";
    else
      out = "miss\n";
  }
  Physics.del();
  // Read after the shutdown, so what the backend failed to free shows up. The line is added for a
  // refused box as well.
  out += Format("allocations after delete %.0f\n", Physx.allocations.load());
  return status;
}

int Allocations(std::string& out) {
  Physics.create(true);
  // Has to be sampled before del(), while the backend still holds its objects.
  const int running = Physx.allocations.load();
  Physics.del();
  out = Format("allocations running %.0f after delete %.0f\n", running, Physx.allocations.load());
  return 0;
}

// Indexed by a part's type masked with 3, in the order of the type numbers.
const char* const PartTypes[] = {"none", "shape", "convex", "mesh"};

std::string BoxText(const Box& b) { return Text(b.min) + " .. " + Text(b.max); }

int Body(const std::vector<std::string>& args, std::string& out, std::string& error) {
  // The comma expression sets the error and returns the 2 after it; the other short refusals work
  // the same way.
  if (args.size() != 2) return error = "body takes one path", 2;
  File f;
  PhysBody body;
  if (!f.openRead(Str(args[1].c_str())) || !body.load(f)) return error = "not a physical body: " + args[1], 1;
  out = Format("density %.3f parts %.0f", body.density, body.parts.elms()) + " box " + BoxText(body.box) + "\n";
  for (int i = 0; i < body.parts.elms(); i++) {
    const PhysPart& p = body.parts[i];
    Box b;
    p.box(b);
    out += Format("part %.0f density %.3f", i, p.density) + " " + PartTypes[p.type & 3] + " box " + BoxText(b);
    // A part without a mesh gets no counts, and a mesh without a base reports 0 vertices for it.
    if (p.mesh)
      out += Format(" base %.0f cooked %.0f extra %.0f", p.mesh->base ? p.mesh->base->vtxs : 0, p.mesh->cooked.elms(),
                    p.mesh->extra.elms());
    out += "\n";
  }
  return 0;
}

int Cook(const std::vector<std::string>& args, std::string& out, std::string& error) {
  if (args.size() != 4 || (args[1] != "hull" && args[1] != "mesh"))
    return error = "cook takes hull or mesh and two paths", 2;
  MeshBase src;
  File in;
  // The source is loaded before physics starts, so this return has nothing to shut down.
  if (!in.openRead(Str(args[2].c_str())) || !src.load(in)) return error = "not a mesh: " + args[2], 1;
  Physics.create(true);
  PhysBody body;
  body.parts.setNum(1);
  bool ok = args[1] == "hull" ? body.parts[0].createConvex(src, false) : body.parts[0].createMesh(src, 0, false);
  body.setBox();
  File o;
  // The chain stops at the first failure, so a failed cook does not create or empty the output
  // file.
  ok = ok && o.openWrite(Str(args[3].c_str())) && body.save(o) && o.flush();
  // The body is emptied while physics still runs; left to its destructor, it would release its
  // parts after the backend is gone. The error is returned only after both are down.
  body.del();
  Physics.del();
  if (!ok) return error = "cooking failed: " + args[2], 1;
  out = "cooked " + args[1] + " " + args[3] + "\n";
  return 0;
}

}  // namespace

// Status 0 is success, 1 a command that failed at its work and 2 refused arguments.
int Run(const std::vector<std::string>& args, std::string& out, std::string& error) {
  const std::string command = args.empty() ? "" : args[0];
  if (command == "save") return Save(args, out, error);
  if (command == "info") return Info(args, out, error);
  if (command == "ray") return Ray(args, out, error);
  // Extra arguments fall through to the second "allocations" test below, which must stay ahead of
  // the unknown-command error.
  if (command == "allocations" && args.size() == 1) return Allocations(out);
  if (command == "body") return Body(args, out, error);
  if (command == "cook") return Cook(args, out, error);
  if (command == "allocations") return error = "allocations takes no arguments", 2;
  error = command.empty() ? "no command" : "unknown command " + command;
  return 2;
}

}  // namespace ovphys
