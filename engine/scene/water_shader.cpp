// The water's binding of the "Water" shader file: parameters (required,
// optional, ripple) and techniques, looked up once the device exists.
#include "engine/render/display.h"
#include "engine/render/main_shader.h"
#include "engine/render/shader.h"
#include "engine/render/shader_param.h"
#include "engine/render/tech_names.h"
#include "engine/scene/water.h"

namespace OV {

namespace {

// Finds the water's shader parameters and techniques by name and keeps the pointers in
// WaterClass::sh, so drawing code does no lookups. A name missing from the optional group is
// pointed at one shared placeholder, which lets callers set such parameters without testing them.
// bindShader runs the whole sequence and may be called before every draw: it returns at once while
// there is no device or when sh.WaterOnly is already filled.
ShaderParam* Optional(const char* name) {
  ShaderParam* p = FindShaderParam(name);
  return p ? p : &MainShader.placeholderParam;
}

// The number of digits is part of the request, so each call must list as many as its technique
// takes.
Shader* Tech(ShaderFile& file, const char* base, std::initializer_list<int> digits) {
  return file.getShader(TechName(base, digits.begin(), int(digits.size())));
}

// The position here is the first index of SurfacePlain and Surface, so the order must match the
// code that picks a surface.
constexpr const char* Surfaces[3] = {"Lake", "River", "Ocean"};
// The apply techniques' first two digits, in binding order.
constexpr int ApplyPairs[6][2] = {{2, 1}, {2, 0}, {1, 1}, {1, 0}, {0, 1}, {0, 0}};

void BindParams(WaterShaderPointers& s) {
  s.Material = GetShaderParam("WaterMaterial");
  s.UnderStep = GetShaderParam("WaterUnderStep");
  s.OfsCol = GetShaderParam("WaterOfsCol");
  s.OfsNrm = GetShaderParam("WaterOfsNrm");
  s.OfsBump = GetShaderParam("WaterOfsBump");
  s.YMulAdd = GetShaderParam("WaterYMulAdd");
  s.PlanePos = GetShaderParam("WaterPlanePos");
  s.PlaneNrm = GetShaderParam("WaterPlaneNrm");
  s.BallPosRadius = GetShaderParam("WaterBallPosRadius");
  s.BallX = GetShaderParam("WaterBallX");
  s.BallY = GetShaderParam("WaterBallY");
  s.Flow = GetShaderParam("WaterFlow");
  s.ReflectMulAdd = GetShaderParam("WaterReflectMulAdd");
  s.Clamp = GetShaderParam("WaterClamp");

  // Absent parameters all share the placeholder, so a value written through one of these pointers
  // cannot be relied on to read back.
  s.ColShallow = Optional("WaterColShallow");
  s.ColDepth = Optional("WaterColDepth");
  s.FoamColor = Optional("WaterFoamColor");
  s.FoamAmount = Optional("WaterFoamAmount");
  s.FoamDepth = Optional("WaterFoamDepth");
  s.CausticScale = Optional("WaterCausticScale");
  s.CausticIntensity = Optional("WaterCausticIntensity");
  s.RiverFlow = Optional("WaterRiverFlow");
  s.DryNum = Optional("WaterDryNum");
  s.DryO = Optional("WaterDryO");
  s.DryX = Optional("WaterDryX");
  s.DryZ = Optional("WaterDryZ");
  s.DryPt = Optional("WaterDryPt");
  s.UnderDensity = Optional("WaterUnderDensity");
  s.MtrlId = Optional("WaterMtrlId");
  s.RiverCol = Optional("WaterRiverCol");
  s.RiverColShallow = Optional("WaterRiverColShallow");
  s.RiverExt = Optional("WaterRiverExt");
  s.WaveNum = Optional("WaterWaveNum");
  s.Wave = Optional("WaterWave");
  s.WaveB = Optional("WaterWaveB");
  s.WaveP = Optional("WaterWaveP");
  s.WakeNum = Optional("WaterWakeNum");
  s.WakeBox = Optional("WaterWakeBox");
  s.WakeA = Optional("WaterWakeA");
  s.WakeB = Optional("WaterWakeB");
  s.WakeRipple = Optional("WaterWakeRipple");
}

void BindTechniques(ShaderFile& f, WaterShaderPointers& s) {
  for (int t = 0; t < 3; t++) s.SurfacePlain[t] = Tech(f, Surfaces[t], {0, 0, 0, 0, 0});
  for (int p = 1; p >= 0; p--) s.BallPlain[p] = Tech(f, "Ball", {0, 0, 0, 0, 0, p, 1, 0});
  // Each loop variable is both an array index and a digit of the name, so the two must change
  // together. Surface[1][3][1][0][1], for instance, is "River" with the digits 1, 3, 1, 0, 1, 1.
  // The loops fill 168 surface, 112 ball and 24 apply entries.
  for (int r = 1; r >= 0; r--)
    for (int q = 1; q >= 0; q--) {
      for (int p = 1; p >= 0; p--)
        for (int n = 6; n >= 0; n--) {
          for (int t = 0; t < 3; t++) s.Surface[t][n][p][q][r] = Tech(f, Surfaces[t], {1, n, p, q, r, 1});
          // The ball takes nine digits here, against eight for BallPlain; last is the seventh.
          for (int last = 1; last >= 0; last--) s.Ball[n][p][q][r][last] = Tech(f, "Ball", {1, n, p, q, r, 1, last, 1, 0});
        }
      // Apply depends on neither n nor p, so it sits outside those loops.
      for (const auto& ab : ApplyPairs) s.Apply[ab[0]][ab[1]][q][r] = Tech(f, "Apply", {ab[0], ab[1], q, r, 1});
    }
  s.UnderPlane = Tech(f, "UnderPlane", {0});
  s.UnderBall = Tech(f, "UnderBall", {0});
  s.Ripple = Tech(f, "Ripple", {0});
  // Looked up by its plain name, without digits. This pointer also tells bindShader that the work
  // is done, and drawUnderwater that there is something to draw with.
  s.WaterOnly = f.getShader(Str8("WaterOnly"));
}

}  // namespace

void WaterClass::bindShader() {
  // Without a device sh stays empty, so a later call can still bind.
  if (!D.created() || sh.WaterOnly) return;
  ShaderFile* file = ShaderFileCache().require(u"Water", nullptr, false);
  BindParams(sh);
  BindTechniques(*file, sh);
  // Fetched like the required parameters, with no placeholder behind them.
  sh.RipplePos = GetShaderParam("WaterRipplePos");
  sh.RippleRad = GetShaderParam("WaterRippleRad");
  sh.RippleDir = GetShaderParam("WaterRippleDir");
  sh.RippleLen = GetShaderParam("WaterRippleLen");
  sh.RippleNrm = GetShaderParam("WaterRippleNrm");
  sh.RippleAlpha = GetShaderParam("WaterRippleAlpha");
  sh.RippleScaleOfs = GetShaderParam("WaterRippleScaleOfs");
}

}  // namespace OV
