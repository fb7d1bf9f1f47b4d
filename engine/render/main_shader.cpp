// Map: placeholders and the constructor | names | getAll, step by step |
//      create, del | getters and the lazily bound groups
#include "engine/base/env.h"
#include "engine/render/main_shader.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "engine/base/exit.h"
#include "engine/file/log.h"
#include "engine/render/display.h"

namespace OV {

// Construction only stores addresses of the placeholders, so it does not depend on the display or
// on a shader file being there.
MainShaderClass MainShader;

// --- Placeholders ---

namespace {

// Where writes through the placeholder parameter land.
alignas(16) uint8_t PlaceholderScratch[64];
// The placeholder parameter's changed pointer leads here, so a setter that marks its parameter as
// changed has a real flag to write.
bool PlaceholderChanged;

}  // namespace

MainShaderClass::MainShaderClass() {
  // These two fields are set once. resetPointers only hands out the placeholder's address, so del
  // can call it again without repeating them.
  placeholderParam.data = PlaceholderScratch;
  placeholderParam.changed = &PlaceholderChanged;
  resetPointers();
}

// The constructor's state: everything null except the pointers that code may
// write through at any time, which point at the placeholders.
void MainShaderClass::resetPointers() {
  // Assigning through the base class resets the bound pointers alone; path, file and the
  // placeholders themselves lie in the derived class and keep their values.
  static_cast<MainShaderPointers&>(*this) = MainShaderPointers{};
  Env = &placeholderImage;
  ShaderParam* p = &placeholderParam;
  // A parameter missing from this list, such as Fader or FirstPass, is null until getAll binds it.
  // One that code may set before create or after del has to be added here.
  for (ShaderParam** q :
       {&RTSize, &Coords, &Viewport, &ViewMatrix, &ViewMatrixPrev, &CamMatrix, &CamMatrixPrev, &ProjMatrix,
        &ProjMatrixPrev, &ViewToViewPrev, &Color[0], &Color[1], &BehindBias, &FontDepth, &GrassRangeMulAdd,
        &GrassFocus, &BendFactor, &BendFactorPrev, &GrassWind, &GrassWindPrev, &AmbientRangeScaled,
        &AmbientRangeInvSqr2, &AmbientContrast2, &AmbientMin, &AmbientColor, &AmbientNSColor, &NightShadeColor,
        &EnvColor, &EnvColorAdd, &EnvMipMaps, &EnvMatrix, &HdrBrightness, &HdrExp, &HdrIntensity, &HdrMaxDark,
        &HdrMaxBright, &HdrWeight, &TesselationDensity, &TesselationDisplace, &SkyFracMulAdd, &SkyDnsMulAdd,
        &SkyDnsExp, &SkyHorExp, &SkyBoxBlend, &SkyHorCol, &SkySkyCol, &SkyOrn, &SkySunHighlight, &SkySunPos,
        &ShdJitter, &ShdRange, &ShdRangeMulAdd, &ShdGeom, &ShdCloud, &ShdDual, &Rcas, &BloomExp, &Contrast,
        &Saturation, &FilmGrain})
    *q = p;
  // After del this also undoes the bindings made on first use, so that no lazy slot keeps a
  // pointer from the previous shader set.
  for (ShaderParam*& q : lazy) q = p;
}

// --- Names ---

namespace {

// These wrappers share one signature, a name in and a pointer out, which lets Numbered take any of
// them as its get argument.
ShaderImage* RequireImage(const char* name) { return ShaderImages.require(Str8(name)); }
ShaderRWImage* RequireRWImage(const char* name) { return ShaderRWImages.require(Str8(name)); }
ShaderParam* Par(const char* name) { return GetShaderParam(name); }

// "Name0".."NameN-1" into an array (the first element is the bare name when bare is set).
template <typename T, size_t N>
void Numbered(T* (&out)[N], const char* base, T* (*get)(const char*), bool bare = true) {
  // N comes from the array's declaration, so the sizes in the header decide how many names are
  // asked for. Img[7] asks for "Img", "Img1" and so on to "Img6"; MultiMaterial[5], with bare
  // false, asks for "MultiMaterial0" to "MultiMaterial4".
  for (size_t i = 0; i < N; i++) {
    Str8 name = base;
    if (i || !bare) name += int32_t(i);
    out[i] = get(name.text());
  }
}

}  // namespace

// Needs file to be set, so it can be called from create's successful load until del.
Shader* MainShaderClass::get(const char* name) { return file->getShader(Str8(name)); }

// The linear colour state is read on each call, so a result kept across a change of that state
// would be the wrong variant. Sub-pixel text without depth test in linear colour gives
// FontSP[0][1], the technique "FontSP01".
Shader* MainShaderClass::fontTechnique(bool subPixel, bool depthTested) const {
  return (subPixel ? FontSP : Font)[depthTested ? 1 : 0][D.state.linearColor ? 1 : 0];
}

// base followed by the decimal digits of each number
static Str8 TechName(const char* base, std::initializer_list<int> digits) {
  // Numbers are appended in decimal without separators, so one entry can add two characters:
  // "ShdBlur" with 0, 0, 1, 0, 12 becomes "ShdBlur001012".
  Str8 name = base;
  for (int d : digits) name += int32_t(d);
  return name;
}

// Uses the member file, so it works only inside member functions, and is undefined again after the
// last of them. The braces turn the arguments into TechName's list, where bools count as 0 or 1.
#define OV_TECH(base, ...) file->getShader(TechName(base, {__VA_ARGS__}))

// --- getAll ---

void MainShaderClass::getAll() {
  // 1. Images
  Numbered(Img, "Img", RequireImage);
  Numbered(ImgMS, "ImgMS", RequireImage);
  Numbered(ImgX, "ImgX", RequireImage);
  ImgXMS = RequireImage("ImgXMS");
  Numbered(ImgXF, "ImgXF", RequireImage);
  Numbered(ImgXY, "ImgXY", RequireImage);
  ImgXYMS = RequireImage("ImgXYMS");
  ImgXYF = RequireImage("ImgXYF");
  Numbered(Cub, "Cub", RequireImage);
  Vol = RequireImage("Vol");
  Numbered(VolXY, "VolXY", RequireImage);
  Depth = RequireImage("Depth");
  DepthMS = RequireImage("DepthMS");
  ShdMap[0] = RequireImage("ShdMap");
  ShdMap[1] = RequireImage("ShdMap1");
  // Looked up with Find rather than Require, so this slot may stay null; setShadowMaps tests for
  // that before writing.
  ShdMap[2] = FindShaderImage("ShdMap2");

  // 2. Storage images
  RWImg = RequireRWImage("RWImg");
  Numbered(RWImgX, "RWImgX", RequireRWImage);
  RWImgXY = RequireRWImage("RWImgXY");
  GTAOGuideDepthOut = RequireRWImage("GTAOGuideDepthOut");
  GTAOGuideNormalOut = RequireRWImage("GTAOGuideNormalOut");
  GTAOSpatialPackedOut = RequireRWImage("GTAOSpatialPackedOut");
  GTAOSpatialScalarOut = RequireRWImage("GTAOSpatialScalarOut");

  // 3. Material images
  Numbered(Col, "Col", RequireImage);
  Numbered(Nrm, "Nrm", RequireImage);
  Numbered(Ext, "Ext", RequireImage);
  Numbered(Det, "Det", RequireImage);
  Lum = RequireImage("Lum");

  // 4.
  bindMaterialTextureIndex();

  // 5. Parameters
  Numbered(MultiMaterial, "MultiMaterial", Par, false);
  ImgSize = Par("ImgSize");
  ImgClamp = Par("ImgClamp");
  ImgClampI = Par("ImgClampI");
  RTSize = Par("RTSize");
  Coords = Par("Coords");
  Viewport = Par("Viewport");
  AspectRatio = Par("AspectRatio");
  DepthWeightScale = Par("DepthWeightScale");
  ViewMatrix = Par("ViewMatrix");
  ViewMatrixPrev = Par("ViewMatrixPrev");
  CamMatrix = Par("CamMatrix");
  CamMatrixPrev = Par("CamMatrixPrev");
  ProjMatrix = Par("ProjMatrix");
  ProjMatrixPrev = Par("ProjMatrixPrev");
  ViewToViewPrev = Par("ViewToViewPrev");
  FurVel = Par("FurVel");
  ClipPlane = Par("ClipPlane");
  Fader = Par("Fader");
  Highlight = Par("Highlight");
  Material = Par("Material");
  LightDir = Par("LightDir");
  LightPoint = Par("LightPoint");
  LightPointEx = Par("LightPointEx");
  LightLinear = Par("LightLinear");
  LightCone = Par("LightCone");
  Value = Par("Value");
  // The brackets are part of the parameter's name: each array element is looked up as a parameter
  // of its own.
  Color[0] = Par("Color[0]");
  Color[1] = Par("Color[1]");
  BehindBias = Par("BehindBias");
  VtxUVScale = Par("VtxUVScale");
  VtxSkinning = Par("VtxSkinning");
  LightMapScale = Par("LightMapScale");
  GrassRangeMulAdd = Par("GrassRangeMulAdd");
  GrassFocus = Par("GrassFocus");
  BendFactor = Par("BendFactor");
  BendFactorPrev = Par("BendFactorPrev");
  GrassWind = Par("GrassWind");
  GrassWindPrev = Par("GrassWindPrev");
  EnvColor = Par("EnvColor");
  // Values set before this point went to the placeholder and were lost. The display keeps its own
  // copy, so each setting is written again as soon as its real parameter is bound; the set calls
  // below follow the same pattern.
  EnvColor->set(D.envColor);
  EnvColorAdd = Par("EnvColorAdd");
  EnvColorAdd->set(D.envColorAdd);
  EnvMipMaps = Par("EnvMipMaps");
  Env = RequireImage("Env");
  // Comes after Env and EnvMipMaps are bound, so that what is written through them reaches the
  // shader's own objects and not the placeholders.
  D.setEnvImage(D.environmentImage);
  EnvMatrix = Par("EnvMatrix");
  FirstPass = Par("FirstPass");
  NoiseOffset = Par("NoiseOffset");
  NightShadeColor = Par("NightShadeColor");
  AmbientColor = Par("AmbientColor");
  AmbientNSColor = Par("AmbientNSColor");
  AmbientContrast2 = Par("AmbientContrast2");
  // The shader gets twice the display's value: an ambientContrast of 0.5 arrives as 1. Other code
  // that writes this parameter has to double it too.
  AmbientContrast2->set(2 * D.ambientContrast);
  AmbientMin = Par("AmbientMin");
  AmbientMin->set(D.ambientMin);
  AmbientRangeScaled = Par("AmbientRangeScaled");
  AmbientRangeInvSqr2 = Par("AmbientRangeInvSqr2");
  // These three calls stay below the bindings of the ambient colour and range parameters; made
  // earlier, their writes would be lost in the placeholder.
  D.setAmbientColorParams();
  D.setAmbientRangeParam();
  D.setAmbientRangeScaledParam();
  HdrBrightness = Par("HdrBrightness");
  HdrBrightness->set(D.hdrBrightness);
  HdrExp = Par("HdrExp");
  HdrExp->set(D.hdrExp);
  HdrIntensity = Par("HdrIntensity");
  HdrIntensity->set(D.hdrIntensity);
  HdrMaxDark = Par("HdrMaxDark");
  HdrMaxDark->set(D.hdrMaxDark);
  HdrMaxBright = Par("HdrMaxBright");
  HdrMaxBright->set(D.hdrMaxBright);
  HdrWeight = Par("HdrWeight");
  TesselationDensity = Par("TesselationDensity");
  TesselationDensity->set(D.tesselationDensity);
  // Optional parameter: without it the pointer stays at the placeholder from resetPointers, so the
  // set that follows needs no null test.
  if (ShaderParam* p = FindShaderParam("TesselationDisplace")) TesselationDisplace = p;
  TesselationDisplace->set(D.tesselationDisplace);
  ViewportFade = Par("ViewportFade");
  DepthMips = Par("DepthMips");

  // 6. 2D and image techniques
  Draw2D = get("Draw2D");
  Draw3D = get("Draw3D");
  Draw2DCol = get("Draw2DCol");
  Draw3DCol = get("Draw3DCol");
  Draw2DTex = get("Draw2DTex");
  Draw2DTexC = get("Draw2DTexC");
  Draw2DTexCol = get("Draw2DTexCol");
  for (int a = 0; a < 2; a++)
    for (int b = 0; b < 2; b++) Draw2DDepthTex[a][b] = OV_TECH("Draw2DDepthTex", a, b);
  // 3 x 16 = 48 techniques whose indices are the digits in order: Draw3DTex[2][0][1][1][0] is
  // "Draw3DTex20110".
  for (int n = 0; n < 3; n++)
    for (int a = 0; a < 2; a++)
      for (int b = 0; b < 2; b++)
        for (int c = 0; c < 2; c++)
          for (int d = 0; d < 2; d++) Draw3DTex[n][a][b][c][d] = OV_TECH("Draw3DTex", n, a, b, c, d);
  for (int a = 0; a < 2; a++) PaletteDraw[a] = OV_TECH("PaletteDraw", a);
  Simple = get("Simple");
  DrawX = get("DrawX");
  DrawXG = get("DrawXG");
  for (int a = 0; a < 2; a++)
    for (int b = 0; b < 2; b++) {
      DrawXC[a][b] = OV_TECH("DrawXC", a, b);
      DrawMask[a][b] = OV_TECH("DrawMask", a, b);
    }
  DrawTexPoint = get("DrawTexPoint");
  DrawTexPointC = get("DrawTexPointC");
  for (int a = 0; a < 2; a++) {
    DrawTexCubicFast[a] = OV_TECH("DrawTexCubicFast", a);
    for (int b = 0; b < 2; b++) DrawTexCubicFastF[a][b] = OV_TECH("DrawTexCubicFastF", a, b);
  }
  loadDrawTexCubicPlus();

  // 7. Upscaling. The EASU and RCAS middle digits are one of four triples.
  Easu = Par("Easu");
  Rcas = Par("Rcas");
  // The second index of EASU and RCAS is a row of this table, not a digit of the name. EASU[0][1]
  // takes the row 1, 0, 0 and so becomes "EASU010011", its last two digits being fixed.
  static constexpr int Triples[4][3] = {{1, 1, 1}, {1, 0, 0}, {0, 1, 1}, {0, 0, 0}};
  constexpr int Capability = 1;  // the display's main-shader capability digit on this backend
  for (int a = 0; a < 2; a++) {
    for (int t = 0; t < 4; t++) {
      const int* d = Triples[t];
      EASU[a][t] = OV_TECH("EASU", a, d[0], d[1], d[2], 1, Capability);
      RCAS[a][t] = OV_TECH("RCAS", a, d[0], d[1], d[2], 1, Capability);
    }
    EASUScreen[a] = OV_TECH("EASUScreen", a, 1, Capability);
  }

  // 8. Fonts and plain draws
  FontColor = Par("FontColor");
  FontLum = Par("FontLum");
  FontShadow = Par("FontShadow");
  FontShade = Par("FontShade");
  FontDepth = Par("FontDepth");
  for (int a = 0; a < 2; a++)
    for (int b = 0; b < 2; b++) {
      // The index order here, depth test first and linear colour second, is the one fontTechnique
      // relies on.
      Font[a][b] = OV_TECH("Font", a, b);
      FontSP[a][b] = OV_TECH("FontSP", a, b);
      Draw[a][b] = OV_TECH("Draw", a, b);
    }
  SetCol = get("SetCol");
  DrawC = get("DrawC");
  DrawG = get("DrawG");
  DrawCG = get("DrawCG");
  DrawA = get("DrawA");
  for (int a = 0; a < 2; a++)
    for (int b = 0; b < 2; b++)
      for (int c = 0; c < 2; c++) Fade[a][b][c] = OV_TECH("Fade", a, b, c);

  // 9. Colour grading
  Contrast = Par("Contrast");
  // Has to follow the binding of Contrast, for the same reason as the ambient calls above.
  D.setContrastParam();
  Saturation = Par("Saturation");
  Saturation->set(D.saturation);
  FilmGrain = Par("FilmGrain");
  FilmGrain->set(D.filmGrain);
  BloomParams = Par("BloomParams");
  BloomExp = Par("BloomExp");
  BloomExp->set(D.bloomExp);

  // 10. Bloom
  for (int a = 0; a < 3; a++)
    for (int b = 0; b < 3; b++)
      for (int c = 0; c < 3; c++)
        for (int d = 0; d < 2; d++) BloomStart[a][b][c][d] = OV_TECH("BloomStart", a, b, c, d);
  // The getter stores what it finds in BloomDS itself, so its return value can be dropped here;
  // getBloomLumDS below works the same way.
  for (int a : {1, 0})
    for (int b : {1, 0}) getBloomDS(a, b);
  BloomUS = get("BloomUS");
  // The largest group: 27 x 32 = 864 techniques, each looked up by name. Another two-way digit
  // would double that.
  for (int a = 0; a < 3; a++)
    for (int b = 0; b < 3; b++)
      for (int c = 0; c < 3; c++)
        for (int d = 0; d < 2; d++)
          for (int e = 0; e < 2; e++)
            for (int f = 0; f < 2; f++)
              for (int g = 0; g < 2; g++)
                for (int h = 0; h < 2; h++) Bloom[a][b][c][d][e][f][g][h] = OV_TECH("Bloom", a, b, c, d, e, f, g, h);
  // The last digit runs from 1 while the array starts at 0: "BloomToLum012" is in
  // BloomToLum[0][1][1].
  for (int a = 0; a < 2; a++)
    for (int b = 0; b < 2; b++)
      for (int n = 1; n <= 2; n++) BloomToLum[a][b][n - 1] = OV_TECH("BloomToLum", a, b, n);
  for (int a : {1, 0})
    for (int b : {1, 0}) getBloomLumDS(a, b);
  BloomLumUpdate = get("BloomLumUpdate");
  for (int i = 0; i < 2; i++) {
    // The index is a choice between two sizes, not the digit itself: BlurX[0] is "BlurX4" and
    // BlurX[1] is "BlurX6".
    BlurX[i] = OV_TECH("BlurX", i ? 6 : 4);
    BlurY[i] = OV_TECH("BlurY", i ? 6 : 4);
  }
  BlurTint = get("BlurTint");  // a blurred copy added to a tint, times a colour

  // 11. Depth
  for (int b = 0; b < 2; b++) {
    // The leading digit is fixed at 0 and has no index, so LinearizeDepth[1] is
    // "LinearizeDepth01".
    LinearizeDepth[b] = OV_TECH("LinearizeDepth", 0, b);
    LinearizeDepthRange[b] = OV_TECH("LinearizeDepthRange", b);
  }
  CopyDepth = get("CopyDepth");
  CopyDepthRange = get("CopyDepthRange");
  DownsampleDepthRange = get("DownsampleDepthRange");
  DownsampleDepthRangeBorder = get("DownsampleDepthRangeBorder");
  // May be null, unlike the techniques fetched with getShader, so its users have to test it.
  TemporalDepthRange = file->findComputeShader(Str8("TemporalDepthRange"));
  for (int b = 0; b < 2; b++) {
    SetDepth[b] = OV_TECH("SetDepth", b);
    SetAlphaFromDepth[b] = OV_TECH("SetAlphaFromDepth", b);
    SetAlphaFromDepthAndCol[b] = OV_TECH("SetAlphaFromDepthAndCol", b);
  }
  CombineAlpha = get("CombineAlpha");
  ReplaceAlpha = get("ReplaceAlpha");

  // 12. Sky
  Sun = Par("Sun");
  SkyDnsExp = Par("SkyDnsExp");
  SkyHorExp = Par("SkyHorExp");
  SkyBoxBlend = Par("SkyBoxBlend");
  SkyHorCol = Par("SkyHorCol");
  SkySkyCol = Par("SkySkyCol");
  SkyOrn = Par("SkyOrn");
  SkyFracMulAdd = Par("SkyFracMulAdd");
  SkyDnsMulAdd = Par("SkyDnsMulAdd");
  SkySunHighlight = Par("SkySunHighlight");
  SkySunPos = Par("SkySunPos");
  // Sky d1..d8 (d1 = 0): with d4 of 1 or 2, d3, d5 and d7 are 0; with d4 of 0,
  // d3 is free only while d2 is 0.
  for (int d2 = 0; d2 < 2; d2++)
    for (int d3 = 0; d3 < 2; d3++)
      for (int d4 = 0; d4 < 3; d4++)
        for (int d5 = 0; d5 < 2; d5++)
          for (int d6 = 0; d6 < 2; d6++)
            for (int d7 = 0; d7 < 2; d7++)
              for (int d8 = 0; d8 < 2; d8++) {
                // The two tests leave 64 of the 192 combinations: 48 with d4 of 0 and 8 each with
                // d4 of 1 and 2. The skipped slots stay null, so code that picks a sky technique
                // must keep to the same rules. Sky[1][0][2][0][1][0][1], for example, is
                // "Sky01020101".
                if (d4 && (d3 || d5 || d7)) continue;
                if (!d4 && d2 && d3) continue;
                Sky[d2][d3][d4][d5][d6][d7][d8] = OV_TECH("Sky", 0, d2, d3, d4, d5, d6, d7, d8);
              }
  for (int a = 0; a < 2; a++)
    for (int b = 0; b < 2; b++)
      for (int c = 0; c < 2; c++)
        for (int d = 0; d < 2; d++) SunRays[a][b][c][d] = OV_TECH("SunRays", a, b, c, d);

  // 13. Atmosphere
  AtmospherePos = Par("AtmospherePos");
  AtmosphereViewRange = Par("AtmosphereViewRange");
  AtmosphereLightPos = Par("AtmosphereLightPos");
  AtmospherePlanetRadius = Par("AtmospherePlanetRadius");
  AtmosphereRayleighScattering = Par("AtmosphereRayleighScattering");
  AtmosphereRadius = Par("AtmosphereRadius");
  AtmosphereAltScaleRay = Par("AtmosphereAltScaleRay");
  AtmosphereAltScaleMie = Par("AtmosphereAltScaleMie");
  AtmosphereMieExtinction = Par("AtmosphereMieExtinction");
  AtmosphereLightScale = Par("AtmosphereLightScale");
  AtmosphereFogReduce = Par("AtmosphereFogReduce");
  AtmosphereFogReduceDist = Par("AtmosphereFogReduceDist");
  AtmosphereDarken = Par("AtmosphereDarken");
  // Stored here because getAtmosphere, unlike the bloom and shadow getters, keeps nothing.
  // Atmosphere[1][0] is "Atmosphere0100".
  for (int b : {1, 0})
    for (int c : {1, 0}) Atmosphere[b][c] = getAtmosphere(0, b, c);

  // 14. Shadows
  for (int i = 5; i >= 0; i--) ShdStep[i] = Par((TechName("ShdStep[", {i}) += "]").text());
  ShdJitter = Par("ShdJitter");
  ShdRange = Par("ShdRange");
  ShdRangeMulAdd = Par("ShdRangeMulAdd");
  ShdGeom = Par("ShdGeom");
  ShdCloud = Par("ShdCloud");
  // With no such parameter in the shaders the pointer goes to the placeholder, so ShdDual can be
  // written without a null test either way.
  ShaderParam* dual = FindShaderParam("ShdDual");
  ShdDual = dual ? dual : &placeholderParam;
  ShdDual->set(0.0f);
  ShdOpacity = Par("ShdOpacity");
  ShdMatrix = Par("ShdMatrix");
  // Builds names such as "ShdMatrix4[3]". The temporary string lives until the end of the full
  // expression, so its text is still valid during the lookup.
  for (int i = 5; i >= 0; i--) ShdMatrix4[i] = Par((TechName("ShdMatrix4[", {i}) += "]").text());
  // The last index of ShdBlur is a position in this list: ShdBlur[1][0][3] is "ShdBlur101012", the
  // two digits before the range being fixed at 1 and 0.
  static constexpr int BlurRanges[4] = {4, 6, 8, 12};
  for (int a = 0; a < 2; a++)
    for (int b = 0; b < 2; b++) {
      for (int r = 0; r < 4; r++) ShdBlur[a][b][r] = OV_TECH("ShdBlur", a, b, 1, 0, BlurRanges[r]);
      ShdBlurX[a][b] = OV_TECH("ShdBlurX", a, b, 1, 0, 2);
      ShdBlurY[a][b] = OV_TECH("ShdBlurY", a, b, 1, 0, 2);
    }
  for (int a = 0; a < 2; a++) ShdBlurJitter[a] = OV_TECH("ShdBlurJitter", a, 1);

  // 15. Deferred lighting (this backend always has the full feature level)
  for (int a = 0; a < 2; a++)
    for (int b = 0; b < 2; b++)
      for (int c = 0; c < 2; c++)
        for (int d = 0; d < 2; d++) ClearDeferred[a][b][c][d] = OV_TECH("ClearDeferred", a, b, c, d);
  ClearLight = get("ClearLight");
  // Binds the variants with c false for n from 6 down to 1; getShdDir puts each into ShdDir[n -
  // 1][b].
  for (int n = 6; n >= 1; n--)
    for (int b : {1, 0}) getShdDir(n, b, false);
  // Only the false variants of point and cone are bound here. ShdPoint[1] and ShdCone[1] stay null
  // until their getter is called with true.
  getShdPoint(false);
  getShdCone(false);
  for (int a = 0; a < 3; a++)
    for (int c = 0; c < 3; c++)
      for (int b = 0; b < 2; b++) {
        // The second digit is fixed at 0 and has no index, and the names below also end in a fixed
        // 0. DrawLightCone[2][1][0][1] is therefore "DrawLightCone201010".
        DrawLightDir[a][c][b] = OV_TECH("DrawLightDir", a, 0, c, b);
        DrawLightPoint[a][c][b] = OV_TECH("DrawLightPoint", a, 0, c, b, 0);
        DrawLightPointEx[a][c][b] = OV_TECH("DrawLightPointEx", a, 0, c, b, 0);
        DrawLightLinear[a][c][b] = OV_TECH("DrawLightLinear", a, 0, c, b, 0);
        for (int d = 0; d < 2; d++) DrawLightCone[a][c][b][d] = OV_TECH("DrawLightCone", a, 0, c, b, d, 0);
      }
  // 7 x 16 = 112 techniques. The 0 after n is again a fixed digit without an index, so
  // ApplyLight[3][1][0][0][1] is "ApplyLight301001".
  for (int n = 0; n < 7; n++)
    for (int a = 0; a < 2; a++)
      for (int b = 0; b < 2; b++)
        for (int c = 0; c < 2; c++)
          for (int d = 0; d < 2; d++) ApplyLight[n][a][b][c][d] = OV_TECH("ApplyLight", n, 0, a, b, c, d);

  // 16. Particles
  ParticleFrames = Par("ParticleFrames");
  for (int f = 0; f < 9; f++)
    for (int a = 0; a < 3; a++)
      for (int b = 0; b < 3; b++)
        for (int c = 0; c < 2; c++)
          for (int d = 0; d < 2; d++) {
            // The fourth digit is fixed at 1 in this array; ParticleFlat below holds the two names
            // that have a 0 there.
            if (f != 1) {
              Particle[f][a][b][c][d] = OV_TECH("Particle", f, a, b, 1, c, d);
              continue;
            }
            // With a first digit of 1 only names ending in 0 are asked for, and both last slots
            // share the result, so callers can index by d as usual. Particle[1][2][0][1][0] and
            // Particle[1][2][0][1][1] are both "Particle120110".
            if (d == 0) Particle[1][a][b][c][0] = Particle[1][a][b][c][1] = OV_TECH("Particle", 1, a, b, 1, c, 0);
          }
  for (int b = 0; b < 2; b++) ParticleFlat[b] = OV_TECH("Particle", 0, 0, 0, 0, 0, b);
  // Uses findShader, so a slot may be null and has to be tested before use.
  for (int a = 0; a < 3; a++)
    for (int b = 0; b < 2; b++)
      for (int c = 0; c < 2; c++) ParticleI[a][b][c] = file->findShader(TechName("ParticleI", {a, b, c}));

  // 17. Fog
  FogColor = Par("FogColor");
  FogDensity = Par("FogDensity");
  FogStart = Par("FogStart");
  FogEnd = Par("FogEnd");
  LocalFogColor = Par("LocalFogColor");
  LocalFogDensity = Par("LocalFogDensity");
  LocalFogInside = Par("LocalFogInside");
  Fog0 = get("Fog0");
  OverlayParams = Par("OverlayParams");

  // 18. Constant buffers
  ObjMatrixBuffer = GetShaderBuffer("ObjMatrix");
  ObjMatrixPrevBuffer = GetShaderBuffer("ObjMatrixPrev");
  FurVelBuffer = GetShaderBuffer("FurVel");
}

// --- create, del ---

void MainShaderClass::create() {
  if (EnvGet("OV_LOG_INIT")) LogLine("MainShaderClass.create");
  path = "Shader/Vulkan/";
  ShaderFolder = path;
  file = ShaderFileCache().require(u"Main", nullptr, false);
  // Has to stop here: getAll reads its techniques through file and does not test it.
  if (!file) Exit("Can't load the Main Shader");
  getAll();
  // Comes after getAll because the ShdMap slots must be bound first; it starts them without an
  // image.
  setShadowMaps(nullptr, nullptr);
}

void MainShaderClass::del() {
  // The pointers are reset before the shader files and maps are emptied, so none is left naming an
  // object that the calls below remove. The cache holds the file without a reference count, so
  // clearing the member is enough.
  resetPointers();
  file = nullptr;
  ShaderFileCache().del();
  ShaderMapsDel();
}

void MainShaderClass::setShadowMaps(const Image* shadowMap, const Image* shadowMap1) {
  // The slots are null before creation and after deletion, and the tests make a call then do
  // nothing.
  if (ShdMap[0]) ShdMap[0]->set(shadowMap);
  if (ShdMap[1]) ShdMap[1]->set(shadowMap1);
  // The third slot gets the first map's image again, not one of its own.
  if (ShdMap[2]) ShdMap[2]->set(shadowMap);
}

// --- Getters and the lazily bound groups ---

bool MainShaderClass::bindMaterialTextureIndex() {
  // Repeated calls cost nothing once the parameter is bound. While it is missing each call looks
  // again, and MtrlTexIdx2 is asked for only when the first one exists.
  if (!MtrlTexIdx && (MtrlTexIdx = FindShaderParam("MtrlTexIdx"))) MtrlTexIdx2 = Par("MtrlTexIdx2");
  return MtrlTexIdx != nullptr;
}

void MainShaderClass::loadDrawTexCubicPlus() {
  // Element 0 doubles as the mark that the group is loaded. del clears it with the other pointers,
  // so the next create loads the group again.
  if (DrawTexCubicPlus[0]) return;
  for (int a = 1; a >= 0; a--) DrawTexCubicPlus[a] = OV_TECH("DrawTexCubicPlus", a);
  // The last index is written twice into the name: DrawTexCubicPlusF[1][0][1] is
  // "DrawTexCubicPlusF1011".
  for (int a = 0; a < 2; a++)
    for (int b = 0; b < 2; b++)
      for (int c = 0; c < 2; c++) DrawTexCubicPlusF[a][b][c] = OV_TECH("DrawTexCubicPlusF", a, b, c, c);
}

// A true a becomes the digit 2, not 1: BloomDS[1][0] is "BloomDS20". In getBloomLumDS it stays 1.
Shader* MainShaderClass::getBloomDS(bool a, bool b) { return BloomDS[a][b] = OV_TECH("BloomDS", a ? 2 : 0, b); }
Shader* MainShaderClass::getBloomLumDS(bool a, bool b) { return BloomLumDS[a][b] = OV_TECH("BloomLumDS", a, b); }
// The name puts c first, then n and b: getShdDir(3, true, false) finds "ShdDir031" and stores it
// in ShdDir[2][1].
Shader* MainShaderClass::getShdDir(int n, bool b, bool c) {
  Shader* s = OV_TECH("ShdDir", c, n, b);
  // The array has room only for c false and n from 1 to 6. Other results are returned but not
  // stored, so they are looked up again on each call.
  if (!c && n >= 1 && n <= 6) ShdDir[n - 1][b] = s;
  return s;
}
Shader* MainShaderClass::getShdPoint(bool b) { return ShdPoint[b] = OV_TECH("ShdPoint", b); }
Shader* MainShaderClass::getShdCone(bool b) { return ShdCone[b] = OV_TECH("ShdCone", b); }
// The last digit is fixed at 0. Nothing is stored, since the Atmosphere array has no index for a.
Shader* MainShaderClass::getAtmosphere(int a, bool b, bool c) { return OV_TECH("Atmosphere", a, b, c, 0); }

#undef OV_TECH

}  // namespace OV
